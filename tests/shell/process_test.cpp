/*
 * Starts a packaged copy of the program as a child process and checks its behaviour from outside.
 * The checks use its exit status, the captured stdout and stderr, the instance file and the log.
 * recorded_port and output_with poll files every 20 ms until the wanted content shows up or the
 * limit passes. The tests skip when GW_TEST_BINARY_DIR is unset. The scenarios cover argument
 * errors, hand-off to a running instance, idle exit, signals, running without a display, an HTTP
 * shutdown request and an unresolvable host. Every scenario that runs the server also checks that
 * the instance file is removed at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "common/json.h"
#include "platform/net.h"
#include "shell/child_process.h"
#include "shell/version.h"
#include "support/http_client.h"
#include "support/route_server.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

bool port_answers(int port) {
    // A 0.35-second connect limit keeps the check for a released port short.
    return platform::tcp_connect("127.0.0.1", port, 0.35);
}

class Executable : public ::testing::Test {
  protected:
    test::TempDir tmp;
    fs::path exe;
    // The tests read the instance file and the log at these paths, so they expect the copy's data
    // and logs under tmp.
    fs::path instance_file = tmp / "data" / "instance.json";
    fs::path log_file = tmp / "logs" / "gloamwick.log";
    // Counts starts, so each child gets its own folder (run1, run2, ...) and their captured output
    // stays apart.
    int runs = 0;

    void SetUp() override {
        if (!std::getenv("GW_TEST_BINARY_DIR")) GTEST_SKIP() << "GW_TEST_BINARY_DIR is not set";
        exe = test::install_packaged_copy(tmp.path());
    }
    std::unique_ptr<test::ChildProcess> start(const std::vector<std::string>& args) {
        return std::make_unique<test::ChildProcess>(exe, args,
                                                    tmp / ("run" + std::to_string(++runs)));
    }
    // The port the running instance recorded, once its instance file is there (a file naming
    // `stale` is not its own).
    std::optional<int> recorded_port(double limit_seconds, int stale = -1) {
        // limit_seconds * 50 polls of 20 ms each cover the limit; for example, 15 seconds gives
        // 750 polls.
        for (int i = 0; i < limit_seconds * 50; ++i) {
            // Parsing with exceptions off turns a partly written or unreadable file into a
            // non-object value, so the loop just tries again.
            const Json doc = Json::parse(test::read_file(instance_file), nullptr, false);
            // Rejecting the stale port keeps polling until the new instance has overwritten a
            // crash's leftover file.
            if (doc.is_object() && doc.contains("port") && doc["port"] != stale)
                return doc["port"].get<int>();
            std::this_thread::sleep_for(milliseconds(20));
        }
        return std::nullopt;
    }
    std::string log_text() const { return test::read_file(log_file); }
    // Standard output once it holds `wanted` (or whatever it holds after `limit_seconds`).
    static std::string output_with(const test::ChildProcess& run, const std::string& wanted,
                                   double limit_seconds) {
        std::string out;
        for (int i = 0; i < limit_seconds * 50; ++i) {
            out = test::read_file(run.stdout_file());
            // Stops as soon as the text appears; otherwise the last content read is returned.
            if (out.find(wanted) != std::string::npos) break;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return out;
    }
};

TEST_F(Executable, VersionHelpAndBadInput) {
    auto version = start({"--version"});
    EXPECT_EQ(version->wait(10), 0);
    EXPECT_EQ(test::read_file(version->stdout_file()), "Gloamwick " + app_version() + "\n");

    auto help = start({"--help"});
    EXPECT_EQ(help->wait(10), 0);
    EXPECT_NE(test::read_file(help->stdout_file()).find("Gloamwick - DSO planning tool"),
              std::string::npos);

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--port", "eighty"}, {"--idle-exit-hours", "x"}}) {
        auto bad = start(args);
        EXPECT_EQ(bad->wait(10), 2) << args[0];
        const std::string err = test::read_file(bad->stderr_file());
        EXPECT_EQ(err.rfind("usage: ", 0), 0u) << err;
        EXPECT_NE(err.find("error: "), std::string::npos) << err;
    }
    // None of these touch the data folder or the log.
    EXPECT_FALSE(fs::exists(tmp / "data"));
    EXPECT_FALSE(fs::exists(log_file));
}

// One instance through its whole life: a stale instance file from a crash, a taken preferred
// port, a second start that hands off, and the idle limit ending it.
TEST_F(Executable, RunsHandsOffAndEndsWhenIdle) {
    const int dead_port = platform::bind_any_port("127.0.0.1");
    // A leftover file naming a port where nothing listens, with a pid that is not this run's; the
    // program must treat it as dead and replace it.
    test::write_file(instance_file, "{\"port\": " + std::to_string(dead_port) + ", \"pid\": 1}");
    // This server occupies the preferred port given to the first run, forcing it onto another
    // port.
    test::RouteServer other_program;

    const auto started = std::chrono::steady_clock::now();
    auto first = start({"--no-browser", "--idle-exit-hours", "0.001", "--port",
                        std::to_string(other_program.port())});
    const auto port = recorded_port(15, dead_port);
    ASSERT_TRUE(port) << test::read_file(first->stderr_file());
    EXPECT_NE(*port, other_program.port());
    const std::string url = "http://127.0.0.1:" + std::to_string(*port);
    EXPECT_NE(log_text().find(" INFO gloamwick: Gloamwick running at " + url + "/\n"),
              std::string::npos)
        << log_text();

    // The second start finds the live instance, exits 0 after printing the hand-off line, writes
    // the same line to the log, and leaves the first run's instance file in place.
    auto second = start({"--no-browser"});
    EXPECT_EQ(second->wait(5), 0);
    EXPECT_EQ(test::read_file(second->stdout_file()),
              "Gloamwick already running at " + url + " - handing off.\n");
    EXPECT_NE(log_text().find("Gloamwick already running at " + url + " - handing off.\n"),
              std::string::npos)
        << log_text();
    EXPECT_TRUE(fs::exists(instance_file));

    // 0.001 hours is 3.6 seconds without requests, checked once a second.
    EXPECT_EQ(first->wait(20), 0) << test::read_file(first->stderr_file());
    // At least 3.6 seconds have passed, so the idle exit did not come early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(3600));
    EXPECT_FALSE(fs::exists(instance_file));
    EXPECT_NE(log_text().find(" INFO gloamwick: Idle timeout reached.\n"), std::string::npos);
    // The first run's stdout holds only its own running line; the hand-off message went to the
    // second run's stdout.
    EXPECT_EQ(test::read_file(first->stdout_file()),
              "Gloamwick running at " + url + "/ (Ctrl+C to stop)\n");
}

// `kill` and a closed terminal end it as Ctrl+C does. Port 0 asks for any free port, which is then
// the one in the address, the instance file and the readiness wait.
TEST_F(Executable, TermAndHangupEndItCleanlyOnAnyFreePort) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        // An idle limit of 0 means never, so only the signal can end the run.
        auto run = start({"--no-browser", "--port", "0", "--idle-exit-hours", "0"});
        const std::string out = output_with(*run, "(Ctrl+C to stop)\n", 15);
        // The instance file already exists once the running line is printed, so one second is
        // enough here.
        const auto port = recorded_port(1);
        ASSERT_TRUE(port) << test::read_file(run->stderr_file());
        EXPECT_NE(*port, 0);
        EXPECT_EQ(out, "Gloamwick running at http://127.0.0.1:" + std::to_string(*port) +
                           "/ (Ctrl+C to stop)\n");
        test::HttpClient client("127.0.0.1", *port);
        // A real request before the signal shows the server was answering on the recorded port.
        auto state = client.Get("/api/state");
        ASSERT_TRUE(state);
        EXPECT_EQ(state->status, 200);

        std::this_thread::sleep_for(milliseconds(300));  // into the wait loop
        ::kill(run->pid(), signal);
        EXPECT_EQ(run->wait(10), 0) << signal;
        EXPECT_FALSE(fs::exists(instance_file)) << signal;
        // After exit the port no longer accepts, so the server closed its listener.
        EXPECT_FALSE(port_answers(*port)) << signal;
    }
}

// A console or SSH session: window mode opens nothing, says so, and runs on headless.
TEST_F(Executable, WithoutADisplayItRunsHeadlessAndSaysWhereToGo) {
    // Runs the copy through env with DISPLAY and WAYLAND_DISPLAY removed, so no window can open;
    // its output goes to its own "headless" folder.
    auto run = std::make_unique<test::ChildProcess>(
        "/usr/bin/env",
        std::vector<std::string>{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", exe.string(), "--port",
                                 "0"},
        tmp / "headless");
    const std::string out = output_with(*run, "in a browser.\n", 15);
    const auto port = recorded_port(1);
    ASSERT_TRUE(port) << test::read_file(run->stderr_file());
    const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/";
    EXPECT_EQ(out, "Gloamwick running at " + url + " (Ctrl+C to stop)\n" +
                       "No window or browser could be opened here; open " + url +
                       " in a browser.\n");
    // The log records why the window could not be used.
    EXPECT_NE(log_text().find(" INFO gloamwick: WebKitGTK not available ("), std::string::npos)
        << log_text();
    // A falsy wait after 0.5 seconds means the child is still running.
    EXPECT_FALSE(run->wait(0.5));  // still serving
    ::kill(run->pid(), SIGINT);
    EXPECT_EQ(run->wait(10), 0);
    EXPECT_FALSE(fs::exists(instance_file));
    // The headless fallback writes nothing to stderr.
    EXPECT_EQ(test::read_file(run->stderr_file()), "");
}

TEST_F(Executable, InterruptEndsItCleanlyAndConsoleEchoesTheLog) {
    // The host is shown as given, so the printed URL uses "localhost" rather than the numeric
    // address.
    auto run = start({"--no-browser", "--console", "--idle-exit-hours", "0", "--host", "localhost",
                      "--port", std::to_string(platform::bind_any_port("127.0.0.1"))});
    const auto port = recorded_port(15);
    ASSERT_TRUE(port) << test::read_file(run->stderr_file());
    std::this_thread::sleep_for(milliseconds(300));  // into the wait loop
    ::kill(run->pid(), SIGINT);
    EXPECT_EQ(run->wait(10), 0);
    EXPECT_FALSE(fs::exists(instance_file));
    const std::string line = "Gloamwick running at http://localhost:" + std::to_string(*port) + "/";
    EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
    // With --console, the line that goes to the log also appears on stdout.
    EXPECT_NE(test::read_file(run->stdout_file()).find(line), std::string::npos);
}

TEST_F(Executable, ShutdownRequestEndsItWithStatusZero) {
    auto run =
        start({"--no-browser", "--port", std::to_string(platform::bind_any_port("127.0.0.1"))});
    const auto port = recorded_port(15);
    ASSERT_TRUE(port) << test::read_file(run->stderr_file());
    test::HttpClient client("127.0.0.1", *port);
    // A GET to /api/shutdown answers 200 and then lets the process exit with 0 within five
    // seconds.
    auto reply = client.Get("/api/shutdown");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(run->wait(5), 0);
    EXPECT_FALSE(fs::exists(instance_file));
}

TEST_F(Executable, UnresolvableHostFailsWithStatusOne) {
    auto run = start({"--no-browser", "--host", "host.invalid"});
    // An unresolvable host ends with status 1 and a message on stderr, and no instance file is
    // written.
    EXPECT_EQ(run->wait(20), 1);
    EXPECT_NE(test::read_file(run->stderr_file()), "");
    EXPECT_FALSE(fs::exists(instance_file));
}

}  // namespace
}  // namespace gw
