#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <unistd.h>
#include "astro/nightcalc.h"
#include "astro/object_detail.h"
#include "astro/task_pool.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "shell/paths.h"
#include "store/database.h"
#include "support/night_query.h"

namespace {

using gw::test::night;

struct BenchDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("gw-nightcalc-bench-" + std::to_string(getpid()));
    BenchDir() { std::filesystem::create_directories(path); }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// One database with the curated and the shipped advanced catalogue, opened once.
gw::Database& bench_db() {
    static BenchDir dir;
    static gw::Database db(gw::DatabasePaths{dir.path / "gloamwick.db",
                                             gw::resource_dir() / "app" / "data" / "openned.csv",
                                             dir.path / "archive"});
    return db;
}

// The pool the application gives the night endpoint.
gw::TaskPool& bench_pool() {
    static gw::TaskPool pool(gw::night_pool_size());
    return pool;
}

const gw::Json NO_PROFILE = gw::Json::array();

// A winter night of about 14 hours at latitude 48: some 140 samples. Target: < 3 ms with the
// curated catalogue, < 10 ms with the advanced one (coordinates only). Arguments: advanced
// catalogue; whether freeing the payload (done by the caller after the reply is written) is timed.
void BM_ComputeNight(benchmark::State& state) {
    gw::Database& db = bench_db();
    const bool advanced = state.range(0) != 0;
    const bool timed_free = state.range(1) != 0;
    std::size_t objects = 0;
    for (auto _ : state) {
        gw::Json p = gw::compute_night(db, night(48.0, 11.0, 520, "2024-01-15", 60), advanced,
                                       &bench_pool());
        objects = p["objects"].size();
        benchmark::DoNotOptimize(p);
        if (!timed_free) {
            state.PauseTiming();
            p = gw::Json();
            state.ResumeTiming();
        }
    }
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_ComputeNight)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"adv", "free"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same computation on a catalogue list already read, without the database query.
void BM_NightPayload(benchmark::State& state) {
    const bool advanced = state.range(0) != 0;
    const gw::Json catalogue = bench_db().all_objects(advanced);
    for (auto _ : state) {
        gw::Json list = catalogue;  // the payload takes the values of a fresh list
        state.PauseTiming();
        state.ResumeTiming();
        gw::Json p = gw::night_payload(std::move(list), night(48.0, 11.0, 520, "2024-01-15", 60),
                                       advanced, &bench_pool());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_NightPayload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compact JSON reply of one night payload, written by nlohmann's own writer (0, for
// comparison; it differs in the 1e15 band only), by the program's writer (1), and by the
// program's writer emptying the payload as it goes, freeing included (2).
// Target: < 3 ms.
void BM_DumpNightPayload(benchmark::State& state) {
    const gw::Json p =
        gw::compute_night(bench_db(), night(48.0, 11.0, 520, "2024-01-15", 60, NO_PROFILE));
    const int writer = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text;
        if (writer == 0) {
            text = p.dump(-1, ' ', false, gw::Json::error_handler_t::replace);
        } else if (writer == 1) {
            text = gw::dump_compact(p);
        } else {
            state.PauseTiming();
            gw::Json copy = p;
            state.ResumeTiming();
            text = gw::dump_compact_release(copy);
        }
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DumpNightPayload)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One object's detail track on the same night. Target: < 0.3 ms.
void BM_ObjectDetail(benchmark::State& state) {
    gw::Database& db = bench_db();
    for (auto _ : state) {
        auto p =
            gw::object_detail(db, "m42", night(48.0, 11.0, 0, "2024-01-15", 60, NO_PROFILE), 25.0);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_ObjectDetail)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
