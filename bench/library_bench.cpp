// Image library figures with 50,000 image records and the advanced catalogue: the library
// listing and its exports over loopback, and the per-frame work the ingest asks of the
// library (object resolution on the cached index, the session of a new frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "archive/imglib.h"
#include "archive/imglib_payload.h"
#include "server/app.h"
#include "server/http_server.h"
#include "shell/paths.h"
#include "store/database.h"
#include "store/image_table.h"
#include "support/bench_server.h"

namespace {

namespace fs = std::filesystem;

constexpr int RECORDS = 50000;

// The records go in before the server starts: the transaction holds the database until it ends,
// and the server's readiness request would wait for it.
struct Fixture : gw::bench::BenchServer {
    Fixture() : BenchServer("gw-bench") {
        gw::bench::add_library_records(*db, RECORDS);
        start();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void get_loop(benchmark::State& state, const std::string& path) {
    const std::size_t bytes = gw::bench::get_loop(state, fixture().port, path);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Library(benchmark::State& state) {
    get_loop(state, "/api/library");
}
BENCHMARK(BM_Library)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCsv(benchmark::State& state) {
    get_loop(state, "/api/library/export?format=csv");
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportJson(benchmark::State& state) {
    get_loop(state, "/api/library/export?format=json");
}
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the listing: reading the records, grouping and writing them.
void BM_ReadRecords(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fixture().db->image_table());
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void write_payload(benchmark::State& state, gw::PayloadStyle style) {
    gw::Database& db = *fixture().db;
    const gw::ImageTable images = db.image_table();
    const auto resolver = gw::catalog_resolver(db);
    for (auto _ : state)
        benchmark::DoNotOptimize(gw::library_payload_text(images, *resolver, "/archive", style));
}

void BM_GroupAndWriteReply(benchmark::State& state) {
    write_payload(state, gw::PayloadStyle::reply);
}
BENCHMARK(BM_GroupAndWriteReply)->Unit(benchmark::kMillisecond);

void BM_GroupAndWriteDownload(benchmark::State& state) {
    write_payload(state, gw::PayloadStyle::download);
}
BENCHMARK(BM_GroupAndWriteDownload)->Unit(benchmark::kMillisecond);

// What one ingested frame asks of the library: the cached index, a name that resolves only in
// the prefix pass, and the session among its object's dates.
void BM_ResolveAndSession(benchmark::State& state) {
    gw::Database& db = *fixture().db;
    for (auto _ : state) {
        const auto resolver = gw::catalog_resolver(db);
        auto row = gw::resolve_object(*resolver, std::string("Andromed_Light_001"), 0.71, 41.2);
        const gw::ImageTable dates =
            db.image_dates_of_object(row ? (*row)["id"].get<std::string>() : std::string(), "x");
        auto start = gw::session_start_for(dates, gw::Json("2024-03-01T22:00:00"));
        benchmark::DoNotOptimize(start);
    }
}
BENCHMARK(BM_ResolveAndSession)->Unit(benchmark::kMillisecond);

// Building the index afresh, as happens once after the catalogue changed.
void BM_BuildResolver(benchmark::State& state) {
    const gw::Json catalogue = fixture().db->all_objects(true);
    for (auto _ : state) benchmark::DoNotOptimize(gw::build_resolver(catalogue));
    state.counters["rows"] = static_cast<double>(catalogue.size());
}
BENCHMARK(BM_BuildResolver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
