#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "shell/paths.h"
#include "store/database.h"
#include "support/temp_dir.h"

namespace {

// A database in `dir` with the shipped advanced catalogue.
gw::DatabasePaths paths_in(const std::filesystem::path& dir) {
    return {dir / "gloamwick.db", gw::resource_dir() / "app" / "data" / "openned.csv",
            dir / "archive"};
}

// A new database: schema, both catalogues seeded and scored, backup written. Target: < 400 ms.
void BM_FirstOpen(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<gw::test::TempDir>();
        state.ResumeTiming();
        gw::Database db(paths_in(dir->path()));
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
    { gw::Database first(paths_in(dir.path())); }
    for (auto _ : state) {
        gw::Database db(paths_in(dir.path()));
        benchmark::DoNotOptimize(db.path());
    }
}
BENCHMARK(BM_LaterOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_AllObjects(benchmark::State& state) {
    gw::test::TempDir dir;
    gw::Database db(paths_in(dir.path()));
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
