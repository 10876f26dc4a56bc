// The library listing at the size of a large archive, 200,000 image records: one listing (built
// afresh after a change, and again with nothing changed), and 16 listings at once with the
// state request timed beside them. "peak_rss_growth_MiB" is how far the process's peak resident
// memory rose above what it held when the benchmark began (the peak is reset first); the
// clients drop the bodies as they arrive, so the figure is the server's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "store/database.h"
#include "support/bench_server.h"
#include "support/http_client.h"

namespace {

constexpr int RECORDS = 200000;
constexpr int CONCURRENT = 16;

using Clock = std::chrono::steady_clock;

struct Fixture : gw::bench::BenchServer {
    Fixture() : BenchServer("gw-bench-scale") {
        gw::bench::add_library_records(*db, RECORDS);
        start();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

// Resets the process's peak resident size to its present size; gives that size.
long reset_peak_kib() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS:");
}

// A write the listing depends on, so that the next listing is built afresh.
void touch_library(gw::Database& db) {
    db.execute("UPDATE images SET telescope = telescope WHERE id = 1");
}

// One GET whose body is counted and dropped; 0 when it failed.
std::size_t get_dropping(gw::test::HttpClient& cli, const std::string& path) {
    std::size_t bytes = 0;
    auto res = cli.Get(path, [&](const char*, std::size_t n) {
        bytes += n;
        return true;
    });
    return res && res->status == 200 ? bytes : 0;
}

std::unique_ptr<gw::test::HttpClient> client(int port) {
    auto cli = std::make_unique<gw::test::HttpClient>("127.0.0.1", port);
    cli->set_keep_alive(true);
    cli->set_read_timeout(std::chrono::seconds(120));
    return cli;
}

void listing_loop(benchmark::State& state, bool changed) {
    Fixture& f = fixture();
    auto cli = client(f.port);
    get_dropping(*cli, "/api/library");  // a first listing, so that both cases start alike
    const long base = reset_peak_kib();
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            touch_library(*f.db);
            state.ResumeTiming();
        }
        bytes = get_dropping(*cli, "/api/library");
        if (bytes == 0) {
            state.SkipWithError("listing failed");
            break;
        }
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(status_kib("VmHWM:") - base) / 1024;
}

void BM_ListingAfterAChange(benchmark::State& state) {
    listing_loop(state, true);
}
BENCHMARK(BM_ListingAfterAChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ListingUnchanged(benchmark::State& state) {
    listing_loop(state, false);
}
BENCHMARK(BM_ListingUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// 16 listings sent at once after a change, each on its own connection, and GET /api/state asked
// again and again beside them until the last listing has come back: its median and slowest
// times are the counters.
void BM_SixteenListingsAndState(benchmark::State& state) {
    Fixture& f = fixture();
    const long base = reset_peak_kib();
    std::vector<double> state_ms;
    for (auto _ : state) {
        state.PauseTiming();
        touch_library(*f.db);
        std::vector<std::unique_ptr<gw::test::HttpClient>> clients;
        for (int i = 0; i < CONCURRENT; ++i) clients.push_back(client(f.port));
        auto state_client = client(f.port);
        state.ResumeTiming();

        std::atomic<int> left{CONCURRENT};
        std::atomic<bool> failed{false};
        std::vector<std::thread> listings;
        for (auto& cli : clients)
            listings.emplace_back([&, c = cli.get()] {
                if (get_dropping(*c, "/api/library") == 0) failed = true;
                --left;
            });
        while (left > 0) {
            const auto start = Clock::now();
            if (get_dropping(*state_client, "/api/state") == 0) failed = true;
            state_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (auto& t : listings) t.join();
        if (failed) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    std::sort(state_ms.begin(), state_ms.end());
    if (!state_ms.empty()) {
        state.counters["state_median_ms"] = state_ms[state_ms.size() / 2];
        state.counters["state_max_ms"] = state_ms.back();
        state.counters["state_requests"] = static_cast<double>(state_ms.size());
    }
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(status_kib("VmHWM:") - base) / 1024;
}
BENCHMARK(BM_SixteenListingsAndState)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
