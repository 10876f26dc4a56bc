// Frame ingest figures: a 1 GiB frame and 24 frames of 50 MB uploaded over loopback beside `cp`
// of the same bytes on the same disk, with the memory the upload costs; one small frame filed
// into an archive of 50,000 records; a re-index of 10,000 hand-copied frames; the digest of
// 1 GiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/frame_hash.h"
#include "archive/imglib.h"
#include "archive/ingest.h"
#include "server/app.h"
#include "shell/paths.h"
#include "store/database.h"
#include "support/http_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string card(const std::string& key, const std::string& value) {
    std::string k = key;
    k.resize(8, ' ');
    std::string rec = k + "= " + value;
    rec.resize(80, ' ');
    return rec;
}

// A 16-bit frame header (one block) for `total` bytes of file.
std::string header_for(std::uint64_t total, const std::string& object, const std::string& date) {
    const std::uint64_t samples = (total - 2880) / 2;
    std::string h = card("SIMPLE", "T") + card("BITPIX", "16") + card("NAXIS", "2") +
                    card("NAXIS1", std::to_string(samples)) + card("NAXIS2", "1") +
                    card("OBJECT", "'" + object + "'") + card("IMAGETYP", "'Light Frame'") +
                    card("EXPTIME", "300.") + card("DATE-OBS", "'" + date + "'");
    h += std::string("END").append(77, ' ');
    h.resize(2880, ' ');
    return h;
}

void write_frame(const fs::path& p, std::uint64_t total, const std::string& object,
                 const std::string& date) {
    std::ofstream out(p, std::ios::binary);
    const std::string h = header_for(total, object, date);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 % 251);
    for (std::uint64_t left = total - h.size(); left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Fixture {
    fs::path base;
    fs::path archive;
    std::unique_ptr<gw::Database> db;
    gw::AppPtr app;
    int port = 0;

    explicit Fixture(bool server) {
        char tmpl[] = "/var/tmp/gw-ingest-bench-XXXXXX";
        base = ::mkdtemp(tmpl);
        archive = base / "archive";
        gw::set_base_dir_override(base);
        gw::make_app_dirs();
        db = std::make_unique<gw::Database>(
            gw::DatabasePaths{gw::data_dir() / "gloamwick.db",
                              gw::resource_dir() / "app" / "data" / "openned.csv", archive});
        if (!server) return;
        gw::AppConfig config = gw::app_config_from_env();
        config.prefetch = false;
        config.hash_pass = false;
        app = gw::create_app(*db, std::move(config));
        port = gw::start_server_on_port(*app, "127.0.0.1", 0);
        gw::test::HttpClient cli("127.0.0.1", port);
        for (int i = 0; i < 100 && !cli.Get("/api/state"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Fixture() {
        if (app) gw::stop_server(*app, 10.0);
        app.reset();
        db.reset();
        gw::set_base_dir_override(std::nullopt);
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

// Uploads the files in one request with curl, a process of its own, so that the memory figure
// is the server's alone; curl streams each file from disk.
bool upload(int port, const std::vector<fs::path>& files, const fs::path& reply) {
    std::string cmd = "curl -sS -o '" + reply.string() + "' -w '%{http_code}' -H 'Expect:'";
    for (const auto& f : files) cmd += " -F 'files=@" + f.string() + "'";
    cmd += " http://127.0.0.1:" + std::to_string(port) + "/api/images/ingest";
    std::FILE* out = ::popen(cmd.c_str(), "r");
    if (!out) return false;
    char status[8] = {};
    const std::size_t n = std::fread(status, 1, sizeof status - 1, out);
    if (::pclose(out) != 0 || std::string(status, n) != "200") return false;
    std::ifstream in(reply);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return body.find("\"ok\":true") != std::string::npos &&
           body.find("\"ok\":false") == std::string::npos;
}

// Side by side: cp of the files into a folder on the same disk, then the upload of the same
// files; the ratio is the upload's throughput as a share of cp's.
void upload_vs_cp(benchmark::State& state, int count, std::uint64_t size) {
    Fixture fx(true);
    std::vector<fs::path> files;
    fs::create_directories(fx.base / "src");
    for (int i = 0; i < count; ++i) {
        files.push_back(fx.base / "src" / ("frame_" + std::to_string(i) + ".fits"));
        write_frame(files.back(), size, "M31", "2024-03-01T21:30:00");
    }
    // The frames just written are still dirty in the page cache: flushed now, so that the first
    // cp's sync does not write them out too (which made cp look slow and the share high).
    if (std::system("sync") != 0) state.SkipWithError("sync failed");
    // The catalogue index is built once per process and kept: build it before memory is
    // counted, so that the figure is what an upload costs.
    if (!gw::test::HttpClient("127.0.0.1", fx.port).Get("/api/library"))
        state.SkipWithError("library failed");
    double cp_total = 0, up_total = 0;
    double cp_best = 1e300, up_best = 1e300;
    long growth_kib = 0;
    for (auto _ : state) {
        const fs::path dest = fx.base / "cp";
        fs::create_directories(dest);
        std::string cmd = "cp";
        for (const auto& f : files) cmd += " '" + f.string() + "'";
        cmd += " '" + dest.string() + "/' && sync";
        auto t0 = Clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
        const double cp_s = seconds_since(t0);
        fs::remove_all(dest);

        std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak-memory count
        const long before = status_kib("VmRSS:");
        t0 = Clock::now();
        if (!upload(fx.port, files, fx.base / "reply.json")) state.SkipWithError("upload failed");
        if (std::system("sync") != 0) state.SkipWithError("sync failed");
        const double up_s = seconds_since(t0);
        growth_kib = std::max(growth_kib, status_kib("VmHWM:") - before);
        state.SetIterationTime(up_s);
        cp_total += cp_s;
        up_total += up_s;
        cp_best = std::min(cp_best, cp_s);
        up_best = std::min(up_best, up_s);
        fs::remove_all(fx.archive);
    }
    const double bytes =
        static_cast<double>(size) * count * static_cast<double>(state.iterations());
    state.counters["cp_MBps"] = bytes / cp_total / 1e6;
    state.counters["upload_MBps"] = bytes / up_total / 1e6;
    state.counters["share_of_cp_pct"] = 100.0 * cp_total / up_total;
    // Best of the runs against best of the runs: the stricter of the two shares.
    state.counters["best_share_of_cp_pct"] = 100.0 * cp_best / up_best;
    state.counters["peak_growth_MB"] = static_cast<double>(growth_kib) / 1024.0;
}

void BM_UploadOneGiBFrame(benchmark::State& state) {
    upload_vs_cp(state, 1, 1073741824ull);
}
BENCHMARK(BM_UploadOneGiBFrame)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_Upload24FramesOf50MB(benchmark::State& state) {
    upload_vs_cp(state, 24, 50000000ull);
}
BENCHMARK(BM_Upload24FramesOf50MB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// One small frame filed into an archive of 50,000 records over 100 objects (or all of one
// object, whose every date then decides the session), with the advanced catalogue loaded:
// resolution, session choice, target, record.
void BM_IngestSmallFrameInto50kArchive(benchmark::State& state) {
    const auto objects_used = static_cast<std::size_t>(state.range(0));
    Fixture fx(false);
    gw::Database& db = *fx.db;
    const gw::Json objects = db.all_objects(true);
    {
        gw::Database::Transaction tx(db);
        for (int i = 0; i < 50000; ++i) {
            const gw::Json& obj = objects[static_cast<std::size_t>(i) % objects_used];
            const std::string date = "2024-0" + std::to_string(1 + i % 9) + "-1" +
                                     std::to_string(i % 10) + "T2" + std::to_string(i % 4) +
                                     ":00:00";
            db.add_image({{"file", obj["id"].get<std::string>() + "/s/lights/f" +
                                       std::to_string(i) + ".fits"},
                          {"orig_name", "f.fits"},
                          {"object_id", obj["id"]},
                          {"object_name", obj["primary_name"]},
                          {"exposure", 300.0},
                          {"date_obs", date},
                          {"imagetyp", "light"},
                          {"ingested_at", "2024-01-01T00:00:00"}});
        }
        tx.commit();
    }
    const std::string object = objects[7 % objects_used]["primary_name"].get<std::string>();
    fs::create_directories(fx.archive);
    const std::string bytes =
        header_for(2880 + 4096 * 2, object, "2024-03-15T22:00:00") + std::string(8192, '\0');
    int n = 0;
    gw::Archive frames(db);
    for (auto _ : state) {
        gw::Upload u;
        u.filename = "small.fits";
        u.size = bytes.size();
        u.spool = fx.archive / (".gwtmp-spool-bench" + std::to_string(++n));
        std::ofstream(u.spool, std::ios::binary) << bytes;
        const gw::ArchiveUse batch(frames);
        const gw::IngestResult r = frames.ingest(batch, fx.archive, *gw::catalog_resolver(db), u,
                                                 std::nullopt, std::nullopt);
        if (!r.ok) state.SkipWithError("ingest failed");
    }
    state.counters["records"] = 50000;
}
BENCHMARK(BM_IngestSmallFrameInto50kArchive)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

// 10,000 small frames copied in by hand, recorded by one re-index.
void BM_Reindex10kFrames(benchmark::State& state) {
    Fixture fx(false);
    const gw::Json objects = fx.db->all_objects(true);
    const std::string bytes =
        header_for(2880 + 4096, "", "2024-03-15T22:00:00") + std::string(4096, '\0');
    for (int i = 0; i < 10000; ++i) {
        const std::string folder = objects[static_cast<std::size_t>(i % 300)]["primary_name"];
        const fs::path dir = fx.archive / folder / "2024-03-15_2200" / "lights";
        fs::create_directories(dir);
        std::ofstream(dir / ("f" + std::to_string(i) + ".fits"), std::ios::binary) << bytes;
    }
    for (auto _ : state) {
        state.PauseTiming();
        fx.db->execute("DELETE FROM images");
        state.ResumeTiming();
        const gw::Json s = gw::Archive(*fx.db).reindex();
        if (s["added"] != 10000) state.SkipWithError("re-index did not add every frame");
    }
}
BENCHMARK(BM_Reindex10kFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// What digesting an upload costs the thread that receives it: 1 GiB in the pieces a socket
// delivers, set against BM_UploadOneGiBFrame's time for the same bytes.
void BM_DigestOneGiB(benchmark::State& state) {
    std::vector<char> piece(1 << 20);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 131 % 251);
    for (auto _ : state) {
        gw::FrameHasher hasher;
        for (int i = 0; i < 1024; ++i) hasher.update(piece.data(), piece.size());
        benchmark::DoNotOptimize(hasher.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}
BENCHMARK(BM_DigestOneGiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
