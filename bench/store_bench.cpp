#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "shell/paths.h"
#include "store/database.h"
#include "support/temp_dir.h"

namespace {

std::filesystem::path shipped_csv() { return gw::resource_dir() / "app" / "data" / "openned.csv"; }

// A new database: schema, both catalogues seeded and scored, backup written. Target: < 400 ms.
void BM_FirstOpen(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<gw::test::TempDir>();
        state.ResumeTiming();
        gw::Database db(dir->path() / "gloamwick.db", shipped_csv());
        benchmark::DoNotOptimize(db.advanced_count());
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

// A later start on a filled database (the advanced file is still read to count its lines).
// Target: < 100 ms.
void BM_LaterOpen(benchmark::State& state) {
    gw::test::TempDir dir;
    { gw::Database first(dir.path() / "gloamwick.db", shipped_csv()); }
    for (auto _ : state) {
        gw::Database db(dir.path() / "gloamwick.db", shipped_csv());
        benchmark::DoNotOptimize(db.path());
    }
}
BENCHMARK(BM_LaterOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_AllObjects(benchmark::State& state) {
    gw::test::TempDir dir;
    gw::Database db(dir.path() / "gloamwick.db", shipped_csv());
    const bool advanced = state.range(0) != 0;
    for (auto _ : state) {
        auto list = db.all_objects(advanced);
        benchmark::DoNotOptimize(list.size());
    }
    state.counters["objects"] = static_cast<double>(db.all_objects(advanced).size());
}
BENCHMARK(BM_AllObjects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
