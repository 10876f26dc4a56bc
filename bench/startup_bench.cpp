// Time from process start to the first accepted connection, on an existing database.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/net.h"
#include "platform/system.h"
#include "shell/child_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The build directory: GW_TEST_BINARY_DIR, else the one that holds this program's bench/ folder.
fs::path build_dir() {
    if (const char* dir = std::getenv("GW_TEST_BINARY_DIR")) return dir;
    return gw::platform::executable_path().parent_path().parent_path();
}

// Starts the packaged copy on a free port; gives the seconds until it accepts a connection.
double start_and_time(const fs::path& exe, const fs::path& out) {
    const int port = gw::platform::bind_any_port("127.0.0.1");
    const auto started = Clock::now();
    gw::test::ChildProcess run(
        exe, {"--no-browser", "--idle-exit-hours", "0", "--port", std::to_string(port)}, out);
    while (!gw::platform::tcp_connect("127.0.0.1", port, 0.35)) {
        if (run.wait(0)) throw std::runtime_error("the program ended before it was ready");
        if (Clock::now() - started > std::chrono::seconds(30))
            throw std::runtime_error("the program did not start within 30 seconds");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    ::kill(run.pid(), SIGINT);
    run.wait(10);
    return seconds;
}

void BM_StartToFirstConnection(benchmark::State& state) {
    const fs::path dir =
        fs::temp_directory_path() / ("gw-startup-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("GW_TEST_BINARY_DIR", build_dir().c_str(), 1);
    const fs::path exe = gw::test::install_packaged_copy(dir, true);
    start_and_time(exe, dir / "first");  // creates and seeds the database
    for (auto _ : state) state.SetIterationTime(start_and_time(exe, dir / "run"));
    fs::remove_all(dir);
}
BENCHMARK(BM_StartToFirstConnection)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
