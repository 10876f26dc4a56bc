// Object pictures over loopback: a cached picture, a cached thumbnail and a placeholder as the
// interface loads them, and the night payload with the picture warm-up idle, running at its own
// pace, and running without pauses against the fake services.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "images/fetcher.h"
#include "images/warm_up.h"
#include "server/app.h"
#include "shell/paths.h"
#include "store/database.h"
#include "support/bench_server.h"
#include "support/fake_picture_service.h"
#include "support/http_client.h"

namespace {

namespace fs = std::filesystem;

// The fake picture services stand in for the online ones; M31's picture is cached.
struct Services {
    gw::test::FakePictureService fake;
    Services() {
        for (const char* var : {"GLOAMWICK_WIKIDATA_URL", "GLOAMWICK_COMMONS_URL",
                                "GLOAMWICK_WIKIPEDIA_URL", "GLOAMWICK_CUTOUT_URL"})
            ::setenv(var, fake.base_url().c_str(), 1);
        fake.set_cutout(gw::test::picture_reply(60000));
    }
};

struct Fixture : Services, gw::bench::BenchServer {
    Fixture() : BenchServer("gw-bench-images") {
        start();
        gw::test::HttpClient("127.0.0.1", port)
            .Post("/api/sites", R"({"name":"Bench","lat":50.1,"lon":8.6,"elev":120})",
                  "application/json");
        const fs::path cache = gw::data_dir() / "imgcache";
        fs::create_directories(cache);
        gw::write_picture_entry(cache, gw::image_slug(*db->get_object("m31")),
                                {std::string(150000, 'j'), "image/jpeg"});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void get_loop(benchmark::State& state, const std::string& path) {
    gw::bench::get_loop(state, fixture().port, path);
}

void BM_CachedPicture(benchmark::State& state) {
    get_loop(state, "/api/object/m31/image");
}
BENCHMARK(BM_CachedPicture)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CachedThumbnail(benchmark::State& state) {
    get_loop(state, "/api/object/m31/image?thumb=true");
}
BENCHMARK(BM_CachedThumbnail)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PlaceholderThumbnail(benchmark::State& state) {
    get_loop(state, "/api/object/m42/image?thumb=true");
}
BENCHMARK(BM_PlaceholderThumbnail)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Runs the warm-up over the curated catalogue again and again (on a cache of its own, emptied
// each round) until stopped.
class WarmUpLoad {
  public:
    WarmUpLoad(Fixture& fx, const gw::WarmUpPace& pace)
        : dir_(fx.base / "bench-imgcache"), fetcher_(dir_, fx.fake.services()) {
        gw::Database* db = fx.db.get();
        thread_ = std::thread([this, db, pace] {
            while (!fetcher_.stopping) {
                std::error_code ec;
                fs::remove_all(dir_, ec);
                gw::run_warm_up(
                    fetcher_, [db] { return db->all_objects(false); }, pace);
            }
        });
    }
    ~WarmUpLoad() {
        gw::stop_fetching(fetcher_);
        thread_.join();
    }

  private:
    fs::path dir_;
    gw::ImageFetcher fetcher_;
    std::thread thread_;
};

// range(0): 0 no warm-up, 1 the warm-up at its own pace, 2 the warm-up without pauses.
void BM_NightWithWarmUp(benchmark::State& state) {
    Fixture& fx = fixture();
    std::unique_ptr<WarmUpLoad> load;
    if (state.range(0) == 1)
        load = std::make_unique<WarmUpLoad>(fx, gw::WarmUpPace{0, 0.7, 20, 0, 1.2});
    if (state.range(0) == 2) load = std::make_unique<WarmUpLoad>(fx, gw::WarmUpPace{0, 0, 0, 0, 0});
    const std::size_t before = fx.fake.request_count();
    get_loop(state, "/api/night?date=2024-01-15&tz_offset_min=60");
    state.counters["service_requests"] = static_cast<double>(fx.fake.request_count() - before);
}
BENCHMARK(BM_NightWithWarmUp)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// A GET /api/state while fifty full-size picture requests wait on a slow service.
void BM_StateDuringPictureBurst(benchmark::State& state) {
    Fixture& fx = fixture();
    fx.fake.set_delay(std::chrono::milliseconds(500));
    for (int i = 0; i < 50; ++i)
        fx.db->add_custom({{"id", "u_burst" + std::to_string(i)},
                           {"primary_name", "Burst"},
                           {"ra_hours", 1.0},
                           {"dec_deg", 2.0}});
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::thread> burst;
        for (int i = 0; i < 50; ++i)
            burst.emplace_back([&fx, i] {
                gw::test::HttpClient cli("127.0.0.1", fx.port);
                cli.Get("/api/object/u_burst" + std::to_string(i) + "/image");
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.ResumeTiming();
        gw::test::HttpClient cli("127.0.0.1", fx.port);
        if (auto res = cli.Get("/api/state"); !res || res->status != 200)
            state.SkipWithError("state failed");
        state.PauseTiming();
        for (auto& t : burst) t.join();
        std::error_code ec;
        fs::remove_all(gw::data_dir() / "imgcache", ec);  // the next round fetches again
        state.ResumeTiming();
    }
    fx.fake.set_delay(std::chrono::milliseconds(0));
}
BENCHMARK(BM_StateDuringPictureBurst)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
