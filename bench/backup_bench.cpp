// Setup export and import against Info-ZIP's zip -1 and unzip on the same frames, side by side.
// The library is scaled down from a 2 GiB setup (GW_BACKUP_BENCH_MB, default 256 MiB) so that the
// run fits a small machine; the ratios are what matter. "rss_growth_MB" is the growth of the
// process's peak resident size during the measured runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "backup/backup.h"
#include "store/database.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each frame is 16 << 20 = 16,777,216 bytes, and Library counts the library in whole frames, so
// the default 256 MiB comes to exactly 16 frames and any total is rounded up to the next whole
// frame.
constexpr std::size_t FRAME_BYTES = 16u << 20;

// ru_maxrss is read as kilobytes, so dividing by 1024 gives MiB; it is a process-wide peak that
// never falls, so a difference of two readings is above zero only when a measured run sets a new
// peak.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Frames like a sensor's: 16-bit values of a sky background with noise, which deflate shrinks
// only somewhat.
void write_frame(const fs::path& path, unsigned seed) {
    // Frame paths are nested object/date/light folders that do not exist yet.
    fs::create_directories(path.parent_path());
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(1200.0, 40.0);
    std::string bytes(FRAME_BYTES, '\0');
    // Each value is written as two bytes, high byte first (big-endian); the i + 1 bound keeps the
    // pair inside the string, and because FRAME_BYTES is even every byte is filled.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto v = static_cast<std::uint16_t>(noise(rng));
        bytes[i] = static_cast<char>(v >> 8);
        bytes[i + 1] = static_cast<char>(v & 0xFF);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct Library {
    gw::test::TempDir dir;
    std::unique_ptr<gw::Database> db;
    gw::SetupFolders folders{dir / "panos"};
    fs::path archive = dir / "archive";
    fs::path bundle = dir / "bundle.zip";
    std::uint64_t bytes = 0;

    Library() {
        const char* mb = std::getenv("GW_BACKUP_BENCH_MB");
        // The variable is read in MiB and shifted by 20, so "64" gives 67,108,864 bytes, or 4
        // frames; text that strtoull cannot parse gives 0, and the loop below then writes no
        // frames.
        const std::uint64_t total = (mb ? std::strtoull(mb, nullptr, 10) : 256) << 20;
        fs::create_directories(folders.panos);
        db = std::make_unique<gw::Database>(
            gw::DatabasePaths{dir / "gloamwick.db", dir / "none.csv", archive});
        db->set_setting("image_dir", archive.string());
        // i % 3 + 1 spreads the frames over the three date folders 2024-10-01 to 2024-10-03, and
        // the frame index is both the file name and the noise seed.
        for (unsigned i = 0; bytes < total; ++i) {
            const std::string file = "M31/2024-10-0" + std::to_string(i % 3 + 1) + "/light/f" +
                                     std::to_string(i) + ".fits";
            write_frame(archive / file, i);
            // Each frame gets a database record whose file column is the archive-relative path.
            db->execute(
                "INSERT INTO images (file, orig_name, object_name, ingested_at) VALUES (?, "
                "'f.fits', 'M 31', '')",
                {file});
            bytes += FRAME_BYTES;
        }
        // Exporting once here makes the bundle that BM_ImportZip and BM_Unzip read.
        gw::export_zip_to(*db, bundle, folders);
    }
};

// The function-local static builds the library the first time any benchmark calls this, before its
// timed loop starts, and all four benchmarks then share it.
Library& library() {
    static Library lib;
    return lib;
}

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

void BM_ExportZip(benchmark::State& state) {
    Library& lib = library();
    // The baseline is taken after the library is built, so the setup's memory is not counted as
    // growth.
    const double rss = peak_rss_mb();
    for (auto _ : state) gw::export_zip_to(*lib.db, lib.dir / "out.zip", lib.folders);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lib.bytes));
    state.counters["rss_growth_MB"] = peak_rss_mb() - rss;
}

void BM_InfoZip(benchmark::State& state) {
    Library& lib = library();
    const fs::path out = lib.dir / "infozip.zip";
    for (auto _ : state) {
        // Without this, zip -r would add to the archive left by the last round instead of writing
        // a new one.
        fs::remove(out);
        run("cd '" + lib.archive.string() + "' && zip -1 -q -r '" + out.string() + "' .");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lib.bytes));
}

void BM_ImportZip(benchmark::State& state) {
    Library& lib = library();
    const double rss = peak_rss_mb();
    for (auto _ : state) {
        // The deletions happen outside the timed region, so each timed import starts with no
        // archive folder and no file at the safety copy path.
        state.PauseTiming();
        fs::remove_all(lib.archive);
        fs::remove(gw::safety_copy_path(*lib.db));
        state.ResumeTiming();
        gw::apply_import_zip(*lib.db, lib.bundle, {}, lib.folders);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lib.bytes));
    state.counters["rss_growth_MB"] = peak_rss_mb() - rss;
}

void BM_Unzip(benchmark::State& state) {
    Library& lib = library();
    const fs::path out = lib.dir / "unzipped";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        run("unzip -q -o '" + lib.bundle.string() + "' -d '" + out.string() + "'");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lib.bytes));
}

// UseRealTime is needed because the zip and unzip work runs in child processes, whose CPU time
// this process does not count.
BENCHMARK(BM_ExportZip)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InfoZip)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportZip)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unzip)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
