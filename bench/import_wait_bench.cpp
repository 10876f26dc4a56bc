// GET /api/state asked again and again while a setup import replaces a large library: the
// slowest and the median state reply during the import, and the import's own time. The records
// (GW_IMPORT_BENCH_RECORDS, default 1,600,000, of 2,000 objects) go straight to
// Database::import_bundle, as the import endpoint hands them over once setup.json is parsed; the
// database already holds the 200,000 records of a well-used archive, which the import replaces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "store/database.h"
#include "support/bench_server.h"
#include "support/http_client.h"

namespace {

constexpr int EXISTING = 200000;
using Clock = std::chrono::steady_clock;

int imported_records() {
    const char* n = std::getenv("GW_IMPORT_BENCH_RECORDS");
    return n ? std::atoi(n) : 1600000;
}

gw::Json bundle_images(int records) {
    gw::Json images = gw::Json::array();
    for (int i = 0; i < records; ++i) {
        const std::string object = "M" + std::to_string(i % 2000);
        images.push_back(
            gw::Json{{"id", i + 1},
                     {"file", object + "/2024-10-01/light/f" + std::to_string(i) + ".fits"},
                     {"orig_name", "f.fits"},
                     {"object_id", object},
                     {"object_name", object},
                     {"exposure", 300.0},
                     {"date_obs", "2024-10-01T22:00:00"},
                     {"ingested_at", "2024-10-02T08:00:00"}});
    }
    return images;
}

void BM_StateDuringImport(benchmark::State& state) {
    gw::bench::BenchServer server("gw-bench-import");
    gw::bench::add_library_records(*server.db, EXISTING);
    server.start();
    const gw::Json images = bundle_images(imported_records());
    const gw::Json none = gw::Json::array();
    gw::test::HttpClient cli("127.0.0.1", server.port);
    cli.set_keep_alive(true);
    cli.set_read_timeout(std::chrono::seconds(600));
    std::vector<double> state_ms;
    double import_s = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto import = std::async(std::launch::async, [&] {
            server.db->import_bundle(gw::Json::object(), none, none, none, none, images);
        });
        while (import.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            const auto asked = Clock::now();
            auto res = cli.Get("/api/state");
            if (!res || res->status != 200) {
                state.SkipWithError("state request failed");
                break;
            }
            state_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        }
        import.get();
        import_s = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::sort(state_ms.begin(), state_ms.end());
    state.counters["records"] = static_cast<double>(imported_records());
    state.counters["import_s"] = import_s;
    if (!state_ms.empty()) {
        state.counters["state_median_ms"] = state_ms[state_ms.size() / 2];
        state.counters["state_max_ms"] = state_ms.back();
        state.counters["state_requests"] = static_cast<double>(state_ms.size());
    }
}
BENCHMARK(BM_StateDuringImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
