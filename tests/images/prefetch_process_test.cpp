/*
 * Runs the installed program as a child process against a fake picture service and checks the
 * image-cache warm-up from outside: its log lines, the cached files it leaves and how quickly the
 * process exits. The fixture points every service address at the fake. It reads the program's
 * state only through files the program writes, polling each one until a time limit.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "common/json.h"
#include "shell/child_process.h"
#include "support/fake_picture_service.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The real program, installed into a temporary folder, with its picture services at a fake on
// loopback and the warm-up's pauses shortened a hundredfold.
class PrefetchProcess : public ::testing::Test {
  protected:
    test::TempDir tmp;
    test::FakePictureService fake;
    fs::path exe;

    void SetUp() override {
        // The tests need the built program's folder; without it they skip instead of failing.
        if (!std::getenv("GW_TEST_BINARY_DIR")) GTEST_SKIP() << "GW_TEST_BINARY_DIR is not set";
        exe = test::install_packaged_copy(tmp.path());
        // All four service addresses go to the one fake, so no test reaches the network. The pace
        // of 0.01 set below divides every warm-up pause by a hundred, and clearing
        // GLOAMWICK_NO_PREFETCH makes sure the warm-up runs.
        for (const char* var : {"GLOAMWICK_WIKIDATA_URL", "GLOAMWICK_COMMONS_URL",
                                "GLOAMWICK_WIKIPEDIA_URL", "GLOAMWICK_CUTOUT_URL"})
            ::setenv(var, fake.base_url().c_str(), 1);
        ::setenv("GLOAMWICK_PREFETCH_PACE", "0.01", 1);
        ::unsetenv("GLOAMWICK_NO_PREFETCH");
    }
    void TearDown() override {
        for (const char* var :
             {"GLOAMWICK_WIKIDATA_URL", "GLOAMWICK_COMMONS_URL", "GLOAMWICK_WIKIPEDIA_URL",
              "GLOAMWICK_CUTOUT_URL", "GLOAMWICK_PREFETCH_PACE"})
            ::unsetenv(var);
    }
    std::string log_text() const { return test::read_file(tmp / "logs" / "gloamwick.log"); }
    bool log_holds(const std::string& wanted, double limit_seconds) const {
        // Reads the log 20 times a second, so a limit of 90 seconds allows 1800 reads.
        for (int i = 0; i < limit_seconds * 20; ++i) {
            if (log_text().find(wanted) != std::string::npos) return true;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    }
    std::optional<int> port(double limit_seconds) const {
        for (int i = 0; i < limit_seconds * 50; ++i) {
            // Parsing with exceptions off turns a missing or half-written file into a discarded
            // value instead of a throw, so the loop keeps waiting. At 50 tries a second, 15
            // seconds gives 750 tries.
            const Json doc =
                Json::parse(test::read_file(tmp / "data" / "instance.json"), nullptr, false);
            if (doc.is_object() && doc.contains("port")) return doc["port"].get<int>();
            std::this_thread::sleep_for(milliseconds(20));
        }
        return std::nullopt;
    }
    std::size_t pictures() const {
        std::size_t n = 0;
        std::error_code ec;
        // With an error code, a cache folder that does not exist yet counts zero pictures instead
        // of throwing; only .bin files are counted.
        for (const auto& e : fs::directory_iterator(tmp / "data" / "imgcache", ec))
            if (e.path().extension() == ".bin") ++n;
        return n;
    }
};

TEST_F(PrefetchProcess, FillsTheCacheForTheCuratedCatalogueAndStillShutsDownAtOnce) {
    fake.set_cutout(test::picture_reply(2000));
    // An idle exit of 0 hours keeps the program from stopping on its own during the test.
    test::ChildProcess run(exe, {"--no-browser", "--idle-exit-hours", "0"}, tmp / "run");
    ASSERT_TRUE(port(15)) << test::read_file(run.stderr_file());
    ASSERT_TRUE(log_holds("INFO gloamwick: image cache warm-up finished (197 objects)\n", 90))
        << log_text();
    // Progress is logged in steps of 25, so both an early step and a late step must appear.
    for (const char* line : {"INFO gloamwick: image cache warm-up: 25/197\n",
                             "INFO gloamwick: image cache warm-up: 175/197\n"})
        EXPECT_NE(log_text().find(line), std::string::npos) << line;
    EXPECT_EQ(pictures(), 197u);

    test::HttpClient client("127.0.0.1", *port(1));
    auto res = client.Get("/api/object/m31/image?thumb=true");
    ASSERT_TRUE(res);
    // The thumbnail is served from the cache the warm-up filled, byte for byte the fake's
    // 2000-byte picture.
    EXPECT_EQ(res->body, test::picture_bytes(2000));
    ASSERT_TRUE(client.Get("/api/shutdown"));
    // The process must end with status 0 within two seconds of the shutdown request.
    EXPECT_EQ(run.wait(2), 0);
}

// A signal while the warm-up waits on a slow service: the transfer is cut short, the process
// ends cleanly well before the service would have answered.
TEST_F(PrefetchProcess, EndsPromptlyWhileTheWarmUpWaitsOnASlowService) {
    // Each fake reply now takes five seconds, longer than the wait for the exit allows.
    fake.set_delay(milliseconds(5000));
    test::ChildProcess run(exe, {"--no-browser", "--idle-exit-hours", "0"}, tmp / "run");
    ASSERT_TRUE(port(15)) << test::read_file(run.stderr_file());
    // Waits up to five seconds (200 × 25 ms) for the warm-up's first request, so the signal lands
    // while a transfer is open.
    for (int i = 0; i < 200 && fake.request_count() == 0; ++i)
        std::this_thread::sleep_for(milliseconds(25));
    ASSERT_GT(fake.request_count(), 0u);
    ::kill(run.pid(), SIGTERM);
    // Status 0 within two seconds, well before the five-second reply would arrive.
    EXPECT_EQ(run.wait(2), 0);
}

}  // namespace
}  // namespace gw
