/*
 * Drives run_warm_up and start_image_prefetch against a fake picture service with a fixed clock
 * and no pauses. Each test checks the exact log lines, which files land in the cache and how many
 * requests the service saw. LogCapture attaches a sink to the shared "gloamwick" log for one test.
 * warm_up_pace_from_env is checked against its environment variable.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "common/log.h"
#include "images/warm_up.h"
#include "support/fake_picture_service.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// The "gloamwick" log's messages while it lives.
class LogCapture {
  public:
    // out_ is declared before sink_, so the stream exists when the sink is built on it and still
    // exists when the sink is destroyed.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        // Logs name, level and message only, so the expected text holds no times.
        sink_->set_formatter(make_pattern_formatter("%n %l: %v"));
        log_sinks()->add_sink(sink_);
    }
    // Without this removal the shared log would keep writing into a destroyed stream.
    ~LogCapture() { log_sinks()->remove_sink(sink_); }
    std::string text() const { return out_.str(); }

  private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// All five pauses are zero, so a run finishes as fast as the fake answers.
const WarmUpPace NO_PAUSES{0, 0, 0, 0, 0};

class WarmUp : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::FakePictureService fake;
    double now = 1.7e9;
    // Declared after dir and fake, so both exist when the fetcher is built from them.
    ImageFetcher f{dir / "imgcache", fake.services()};
    void SetUp() override {
        // The clock stays at now unless a test moves it, which keeps offline_until comparisons
        // exact.
        f.clock = [this] { return now; };
        f.retry_delay = 0;
    }
};

// Sixty objects: fifty with coordinates (o1's cutout fails for now), ten with nothing to look up;
// o51 has a picture file under an old meta record.
TEST_F(WarmUp, FirstPassThenOneRetryPassOverObjectsWithoutAPictureFile) {
    Json objects = Json::array();
    for (int i = 1; i <= 60; ++i) {
        Json obj = {{"id", "o" + std::to_string(i)}};
        if (i <= 50) obj.update({{"ra_hours", 1.0 + i * 0.1}, {"dec_deg", 5.0}});
        objects.push_back(obj);
    }
    fs::create_directories(dir / "imgcache");
    test::write_file(dir / "imgcache" / "o51.bin", "old");
    test::write_file(dir / "imgcache" / "o51.json", R"({"ctype": "image/jpeg", "v": 1})");
    // The four 503 replies are each served once ahead of the regular cutout, so only the first
    // object to ask for a cutout meets them.
    fake.set_cutout(test::picture_reply(1000));
    for (int i = 0; i < 4; ++i)
        fake.serve_once("/hips-image-services/hips2fits", {503, "text/plain", "", ""});

    LogCapture log;
    run_warm_up(
        f, [&] { return objects; }, NO_PAUSES);
    // Progress is logged at 25 and 50 only. The retry round covers o1, whose cutout failed, and
    // o52 to o60, which have no picture file; o51's old file keeps it out of the round. Only o1
    // gains a picture on retry, hence +1.
    EXPECT_EQ(log.text(),
              "gloamwick info: image cache warm-up: 25/60\n"
              "gloamwick info: image cache warm-up: 50/60\n"
              "gloamwick info: image cache warm-up finished (60 objects)\n"
              "gloamwick info: image cache retry round for 10 objects\n"
              "gloamwick info: image cache retry finished (+1)\n");
    for (int i = 1; i <= 50; ++i)
        EXPECT_TRUE(fs::exists(dir / "imgcache" / ("o" + std::to_string(i) + ".bin"))) << i;
    // Four failed tries of o1 and one request for each of the fifty pictures.
    EXPECT_EQ(fake.request_count(), 54u);
}

TEST_F(WarmUp, SkipsObjectsWhileOfflineAndEndsWhenTheListCannotBeRead) {
    // What a crash in the middle of a cache write left goes first.
    fs::create_directories(dir / "imgcache");
    test::write_file(dir / "imgcache" / ".gwtmp-m31.bin.1234", "half");
    // The fetcher counts as offline until 1000 seconds past the fixed clock, so both objects are
    // skipped, then retried and skipped again without a single request.
    f.offline_until = now + 1000;
    const Json objects = Json::array({{{"id", "a"}, {"wiki", "A"}}, {{"id", "b"}, {"wiki", "B"}}});
    LogCapture log;
    run_warm_up(
        f, [&] { return objects; }, NO_PAUSES);
    EXPECT_EQ(log.text(),
              "gloamwick info: image cache warm-up finished (0 objects)\n"
              "gloamwick info: image cache retry round for 2 objects\n"
              "gloamwick info: image cache retry finished (+0)\n");
    EXPECT_EQ(fake.request_count(), 0u);

    // A list that throws ends the run with nothing logged.
    LogCapture silent;
    run_warm_up(
        f, []() -> Json { throw std::runtime_error("no catalogue"); }, NO_PAUSES);
    EXPECT_EQ(silent.text(), "");
    // The temporary file left by the interrupted cache write is gone once both runs are done.
    EXPECT_FALSE(fs::exists(dir / "imgcache" / ".gwtmp-m31.bin.1234"));
}

TEST_F(WarmUp, StartsOncePerProcessAndStopsAtOnce) {
    test::TestDb db;
    WarmUpPace slow;
    // slow is the default pace, whose five-second start pause keeps the thread from requesting
    // anything before the stop.
    std::thread first = start_image_prefetch(*db, f, slow);
    std::thread second = start_image_prefetch(*db, f, slow);
    EXPECT_TRUE(first.joinable());
    // A second start in the same process gives back an empty thread.
    EXPECT_FALSE(second.joinable());
    const auto asked = std::chrono::steady_clock::now();
    stop_fetching(f);
    first.join();
    // stop_fetching must cut the start pause short: the join returns within a second.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST(WarmUpPaceFromEnv, ScalesEveryPause) {
    ::setenv("GLOAMWICK_PREFETCH_PACE", "0.5", 1);
    const WarmUpPace half = warm_up_pace_from_env();
    ::setenv("GLOAMWICK_PREFETCH_PACE", "fast", 1);
    // A value that is not a number leaves the standard pace in place.
    const WarmUpPace bad = warm_up_pace_from_env();
    ::unsetenv("GLOAMWICK_PREFETCH_PACE");
    const WarmUpPace standard = warm_up_pace_from_env();
    EXPECT_EQ(standard.start, 5.0);
    EXPECT_EQ(standard.between, 0.7);
    EXPECT_EQ(standard.offline, 20.0);
    EXPECT_EQ(standard.before_retry, 60.0);
    EXPECT_EQ(standard.between_retry, 1.2);
    // A pace of 0.5 halves every pause: 5 becomes 2.5 and 1.2 becomes 0.6.
    EXPECT_EQ(half.start, 2.5);
    EXPECT_EQ(half.between_retry, 0.6);
    EXPECT_EQ(bad.before_retry, 60.0);
}

}  // namespace
}  // namespace gw
