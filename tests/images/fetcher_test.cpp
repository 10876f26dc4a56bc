/*
 * Checks ImageFetcher, which looks for a picture of a sky object through a sequence of sources and
 * caches the outcome under the object's slug. Titles taken from the object's wiki, Messier and
 * NGC/IC names are searched in Wikidata, then tried as Wikipedia page summaries. An object with
 * coordinates then asks for a survey cutout at two sizes. The first accepted image is stored as a
 * picture entry, and running out of sources writes a dated negative entry. Temporary failures
 * write nothing and count toward an offline window. The fetcher can also be stopped, and it turns
 * away bounded callers when too many already wait on its lock.
 */
#include <gtest/gtest.h>

#include <future>

#include "images/fetcher.h"
#include "support/fake_picture_service.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// ra_hours 0.75 becomes ra=11.25 in the cutout request, at 15 degrees per hour; ngcic holds two
// names.
const Json ANDROMEDA = {{"id", "m31"},        {"wiki", "Andromeda Galaxy"},
                        {"messier", "M31"},   {"ngcic", "NGC 224/NGC 225"},
                        {"ra_hours", 0.75},   {"dec_deg", 41.27},
                        {"size_am", "178x63"}};
// The slug joins id, wiki and messier, lower-cased, with each run of other characters turned into
// one dash.
const std::string SLUG = "m31-andromeda-galaxy-m31";

class Fetcher : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::FakePictureService fake;
    double now = 1.7e9;
    ImageFetcher f{dir / "imgcache", fake.services()};

    void SetUp() override {
        f.clock = [this] { return now; };
        // A short retry pause keeps the tests with temporary failures fast.
        f.retry_delay = 0.01;
    }
    fs::path cache(const std::string& name) const { return dir / "imgcache" / name; }
    std::string meta() const { return test::read_file(cache(SLUG + ".json")); }
    // The requests' paths without their queries.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : fake.requests()) out.push_back(r.substr(0, r.find('?')));
        return out;
    }
};

TEST_F(Fetcher, TriesEveryTitleInOrderThenTheCutoutThenWritesANegativeEntry) {
    // No source answers with a picture here, so every step is tried and a negative entry results.
    EXPECT_FALSE(fetch_image(f, ANDROMEDA));
    const auto requests = fake.requests();
    const std::string api = "/w/api.php?action=wbsearchentities&search=";
    const std::string tail = "&language=en&format=json&limit=1&type=item";
    const std::string cutout =
        "/hips-image-services/hips2fits?hips=CDS%2FP%2FDSS2%2Fcolor&ra=11.25&dec=41.27&width=";
    // All three titles are searched before any page summary is tried. M31 becomes Messier 31, and
    // NGC 224 is the first name of the ngcic pair. Spaces appear as + in queries and as _ in page
    // paths. The cutout is asked for at 512 and then at 384 pixels.
    const std::vector<std::string> expected{
        api + "Andromeda+Galaxy" + tail,
        api + "Messier+31" + tail,
        api + "NGC+224" + tail,
        "/api/rest_v1/page/summary/Andromeda_Galaxy",
        "/api/rest_v1/page/summary/Messier_31",
        "/api/rest_v1/page/summary/NGC_224",
        cutout + "512&height=512&projection=TAN&fov=1.4&format=jpg",
        cutout + "384&height=384&projection=TAN&fov=1.4&format=jpg",
    };
    EXPECT_EQ(requests, expected);
    // The entry records the fetch time, which is the fixture's clock of 1.7e9.
    EXPECT_EQ(meta(), "{\"none\": true, \"ts\": 1700000000.0, \"v\": 2}");
    EXPECT_FALSE(fs::exists(cache(SLUG + ".bin")));

    // The negative entry answers for a day without the network, and never for the thumbnails.
    fake.clear_requests();
    // 86399 seconds is one short of a day, so the negative entry still answers.
    now += 86399;
    EXPECT_FALSE(fetch_image(f, ANDROMEDA));
    EXPECT_FALSE(fetch_image_cached(f, ANDROMEDA));
    EXPECT_EQ(fake.request_count(), 0u);
    // Past a day it is fetched again; a fresh one is fetched again when asked to ignore it.
    now += 2;
    EXPECT_FALSE(fetch_image(f, ANDROMEDA));
    // Eight requests, the same full sequence as the first fetch.
    EXPECT_EQ(fake.request_count(), 8u);
    // ignore_negative repeats all eight requests even though the entry is fresh.
    EXPECT_FALSE(fetch_image(f, ANDROMEDA, {.ignore_negative = true}));
    EXPECT_EQ(fake.request_count(), 16u);
}

TEST_F(Fetcher, WikidataPictureFollowsTheCommonsRedirectAndIsCached) {
    // Only Messier 31 has an entity, so the first search misses and the second finds Q2469, whose
    // claims then name a Commons file.
    fake.add_entity("Messier 31", "Q2469", "Andromeda Galaxy (with h-alpha).jpg");
    fake.add_commons_file("Andromeda Galaxy (with h-alpha).jpg", test::picture_reply(2048));
    const auto got = fetch_image(f, ANDROMEDA);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, test::picture_bytes(2048));
    EXPECT_EQ(got->content_type, "image/jpeg");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2], "/w/api.php?action=wbgetclaims&entity=Q2469&property=P18&format=json");
    // The file name is percent-encoded, parentheses included, and asked for at width 640. The fake
    // answers that with a redirect to /files/1, which the fetcher follows.
    EXPECT_EQ(requests[3],
              "/wiki/Special:FilePath/Andromeda%20Galaxy%20%28with%20h-alpha%29.jpg?width=640");
    EXPECT_EQ(requests[4], "/files/1");
    EXPECT_EQ(test::read_file(cache(SLUG + ".bin")), test::picture_bytes(2048));
    EXPECT_EQ(meta(), "{\"ctype\": \"image/jpeg\", \"v\": 2}");
    // The cache directory is not empty once a picture is stored.
    EXPECT_EQ(fs::directory_iterator(dir / "imgcache") == fs::directory_iterator(), false);

    fake.clear_requests();
    // Both reads come from the cache, so no request follows.
    EXPECT_EQ(fetch_image(f, ANDROMEDA)->bytes, got->bytes);
    EXPECT_EQ(fetch_image_cached(f, ANDROMEDA)->content_type, "image/jpeg");
    EXPECT_EQ(fake.request_count(), 0u);
}

// Each case serves one picture from the Wikidata pass and one from the Wikipedia pass.
TEST_F(Fetcher, AcceptsOnlyImagesLargerThanFiveHundredBytes) {
    struct Case {
        const char* what;
        test::FakeReply wikidata, wikipedia;
        std::string ctype;  // of the picture kept; empty when none is
        std::size_t size;
    };
    // A picture needs more than 500 bytes, so 501 passes and 500 fails in both passes. The
    // Wikidata pass refuses SVG while the Wikipedia pass takes it, and HTML is refused in either.
    // Parameters after the media type are cut off, and the type is lower-cased and trimmed before
    // it is compared or stored.
    const std::vector<Case> cases{
        {"501 bytes", test::picture_reply(501), test::picture_reply(900), "image/jpeg", 501},
        {"500 bytes", test::picture_reply(500), test::picture_reply(500), "", 0},
        {"svg only later", test::picture_reply(900, "image/svg+xml"),
         test::picture_reply(700, "image/svg+xml"), "image/svg+xml", 700},
        {"html", test::picture_reply(900, "text/html; charset=utf-8"),
         test::picture_reply(900, "text/html"), "", 0},
        {"parameters cut", test::picture_reply(900, "image/png; q=1"), {}, "image/png", 900},
        // A blank before the parameters or capitals must not slip an SVG past the first pass.
        {"svg spelt loosely", test::picture_reply(900, "Image/SVG+XML ;charset=utf-8"),
         test::picture_reply(700, " IMAGE/PNG "), "image/png", 700},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "obj" + std::to_string(++n);
        const Json obj = {{"id", id}, {"wiki", "Page " + id}};
        // Each object gets both a Commons file and a page summary, so a picture refused by the
        // first pass can still come from the second.
        fake.add_entity("Page " + id, "Q" + id, id + ".jpg");
        fake.add_commons_file(id + ".jpg", c.wikidata);
        fake.add_summary("Page_" + id, "/thumb/" + id + "/330px-x.jpg");
        // The summary names a 330px thumbnail, but only its 500px form is served, so the case
        // passes only if the fetcher asks for the wider size. A case with no Wikipedia body gets a
        // 404 there instead.
        fake.serve("/thumb/" + id + "/500px-x.jpg", c.wikipedia.body.empty()
                                                        ? test::FakeReply{404, "text/plain", "", ""}
                                                        : c.wikipedia);
        const auto got = fetch_image(f, obj);
        EXPECT_EQ(got ? got->content_type : "", c.ctype) << c.what;
        EXPECT_EQ(got ? got->bytes.size() : 0, c.size) << c.what;
        const std::string stored = test::read_file(cache(image_slug(obj) + ".json"));
        // A negative entry is written exactly when no picture is kept.
        EXPECT_EQ(stored.find("\"none\": true") != std::string::npos, !got) << c.what << stored;
    }
}

TEST_F(Fetcher, TemporaryFailuresAreNotCachedAndFourStartTheOfflineWindow) {
    // A 429 from the search counts as temporary: no entry is written for the object, and
    // consec_fail rises by one.
    fake.fail_path("/w/api.php", 429);
    for (int i = 1; i <= 4; ++i) {
        const Json obj = {{"id", "t" + std::to_string(i)}, {"wiki", "W"}};
        EXPECT_FALSE(fetch_image(f, obj));
        EXPECT_FALSE(fs::exists(cache("t" + std::to_string(i) + ".json")));
        EXPECT_EQ(f.consec_fail, i);
        // The fourth consecutive temporary failure starts the offline window.
        EXPECT_EQ(is_offline(f), i == 4);
    }
    // Offline: nothing asks the services, nothing is written.
    fake.clear_requests();
    // 119 seconds in, the window still holds, so the fetch returns at once with no request and no
    // entry.
    now += 119;
    EXPECT_FALSE(fetch_image(f, ANDROMEDA));
    EXPECT_EQ(fake.request_count(), 0u);
    EXPECT_FALSE(fs::exists(cache(SLUG + ".json")));

    // After the window one more failure starts a new window at once; a picture resets the count.
    now += 2;
    EXPECT_FALSE(is_offline(f));
    EXPECT_FALSE(fetch_image(f, ANDROMEDA));
    EXPECT_EQ(f.consec_fail, 5);
    EXPECT_TRUE(is_offline(f));
    now += 121;
    fake.set_cutout(test::picture_reply(4096));
    // A stored cutout sets consec_fail back to zero.
    EXPECT_TRUE(fetch_image(f, ANDROMEDA));
    EXPECT_EQ(f.consec_fail, 0);
}

TEST_F(Fetcher, FailureClassesDecideBetweenNegativeEntryAndRetryLater) {
    struct Case {
        const char* what;
        std::string path;
        test::FakeReply reply;
        bool temporary;
    };
    // One byte over MAX_IMAGE_BYTES.
    const std::string big(MAX_IMAGE_BYTES + 1, 'b');
    // 404, 410 and a non-image cutout are final and write a negative entry. Server errors, 403, an
    // oversized image, a redirect to a file address and unparseable claims are temporary: they
    // write nothing and count one failure.
    const std::vector<Case> cases{
        {"404", "/hips-image-services/", {404, "text/plain", "no", ""}, false},
        {"410", "/hips-image-services/", {410, "text/plain", "gone", ""}, false},
        {"cutout not an image",
         "/hips-image-services/",
         {200, "text/plain", std::string(900, 't'), ""},
         false},
        {"500", "/hips-image-services/", {500, "text/plain", "", ""}, true},
        {"503", "/hips-image-services/", {503, "text/plain", "", ""}, true},
        {"403", "/hips-image-services/", {403, "text/plain", "", ""}, true},
        {"too large", "/hips-image-services/", {200, "image/jpeg", big, ""}, true},
        {"redirect to a file",
         "/hips-image-services/",
         {302, "text/plain", "", "file:///etc/passwd"},
         true},
        {"claims not JSON", "/w/api.php", {}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "c" + std::to_string(++n);
        // Each object has a Messier title and coordinates, so the cutout is reached unless a
        // Wikidata step fails first.
        const Json obj = {
            {"id", id}, {"messier", "M" + std::to_string(n)}, {"ra_hours", 1.0}, {"dec_deg", 2.0}};
        fake.set_cutout(c.reply);
        if (c.path == "/w/api.php") {
            fake.add_entity("Messier " + std::to_string(n), "Q" + id);
            // The claims body is cut off, so it cannot parse.
            fake.set_claims_body("Q" + id, "{\"claims\": ");
        }
        // Reset for each case, so earlier temporary failures never open the offline window.
        f.consec_fail = 0;
        EXPECT_FALSE(fetch_image(f, obj)) << c.what;
        EXPECT_EQ(fs::exists(cache(image_slug(obj) + ".json")), !c.temporary) << c.what;
        EXPECT_EQ(f.consec_fail, c.temporary ? 1 : 0) << c.what;
    }
}

// The configured services may live on this computer; a link or redirect they hand out may not
// lead back to it: it is refused by the address connected to, for good (a negative entry).
TEST_F(Fetcher, LinksAndRedirectsToLocalAddressesAreRefused) {
    test::FakePictureService program;  // stands for this program's own server
    // own reaches the second server by address, while by_name reaches the fake itself through the
    // name localhost.
    const std::string own = "http://127.0.0.1:" + std::to_string(program.port());
    const std::string by_name = "http://localhost:" + std::to_string(fake.port());
    struct Case {
        const char* what;
        std::string thumbnail;  // the page summary's thumbnail address
    };
    const std::vector<Case> cases{
        {"link to the program", own + "/api/shutdown"},
        {"redirect to the program", "/go-own"},
        {"a name that resolves to loopback", by_name + "/thumb/pic.jpg"},
        {"redirect to such a name", "/go-by-name"},
    };
    // Both redirects lead to local addresses; /thumb/pic.jpg is a real picture that must not be
    // fetched through them.
    fake.serve("/go-own", {302, "text/plain", "", own + "/api/shutdown"});
    fake.serve("/go-by-name", {302, "text/plain", "", by_name + "/thumb/pic.jpg"});
    fake.serve("/thumb/pic.jpg", test::picture_reply(900));
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "l" + std::to_string(++n);
        const Json obj = {{"id", id}, {"wiki", "Page " + id}};
        fake.add_summary("Page_" + id, c.thumbnail);
        fake.clear_requests();
        EXPECT_FALSE(fetch_image(f, obj)) << c.what;
        // Neither the other server nor the local picture path is requested. The refusal is final,
        // so a negative entry is written and consec_fail stays at zero.
        EXPECT_EQ(program.request_count(), 0u) << c.what;
        for (const auto& r : fake.requests()) EXPECT_NE(r, "/thumb/pic.jpg") << c.what;
        EXPECT_NE(test::read_file(cache(image_slug(obj) + ".json")).find("\"none\": true"),
                  std::string::npos)
            << c.what;
        EXPECT_EQ(f.consec_fail, 0) << c.what;
    }
    // The same picture through the configured host is fetched.
    fake.add_summary("Page_ok", "/thumb/pic.jpg");
    EXPECT_TRUE(fetch_image(f, {{"id", "ok"}, {"wiki", "Page ok"}}));
}

TEST_F(Fetcher, ATemporaryDownloadFailureIsRetriedOnceAfterAPause) {
    // The real pause is restored here to check that it is taken.
    f.retry_delay = RETRY_DELAY;
    const Json obj = {{"id", "r"}, {"ra_hours", 1.0}, {"dec_deg", 2.0}};
    // The first cutout request gets a 503 and the next gets the picture, so one retry succeeds:
    // two requests, at least 1450 ms apart.
    fake.serve_once("/hips-image-services/hips2fits", {503, "text/plain", "", ""});
    fake.set_cutout(test::picture_reply(1000));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(fetch_image(f, obj));
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(1450));
    EXPECT_EQ(fake.request_count(), 2u);
}

TEST_F(Fetcher, UnexpectedShapesGiveNothingForThatTitle) {
    // None of these shapes yields a file name. They are an empty P18 list, a mainsnak without a
    // datavalue, a number value, an object whose time and text are empty, claims given as a list,
    // and a body that is a list. Each is final, so a negative entry follows.
    const std::vector<std::string> claims{
        R"({"claims": {"P18": []}})",
        R"({"claims": {"P18": [{"mainsnak": {}}]}})",
        R"({"claims": {"P18": [{"mainsnak": {"datavalue": {"value": 42}}}]}})",
        R"({"claims": {"P18": [{"mainsnak": {"datavalue": {"value": {"time": "", "text": ""}}}}]}})",
        R"({"claims": []})",
        R"([])",
    };
    for (std::size_t i = 0; i < claims.size(); ++i) {
        const std::string id = "s" + std::to_string(i);
        fake.add_entity("Page " + id, "Q" + id);
        fake.set_claims_body("Q" + id, claims[i]);
        const Json obj = {{"id", id}, {"wiki", "Page " + id}};
        EXPECT_FALSE(fetch_image(f, obj)) << claims[i];
        EXPECT_NE(test::read_file(cache(image_slug(obj) + ".json")).find("\"none\": true"),
                  std::string::npos)
            << claims[i];
    }
    // An object value gives its first non-empty member of time, id and text.
    fake.add_entity("Page obj", "Qobj");
    fake.set_claims_body(
        "Qobj",
        R"({"claims": {"P18": [{"mainsnak": {"datavalue": {"value": {"time": "", "id": "Pic.png"}}}}]}})");
    fake.add_commons_file("Pic.png", test::picture_reply(800, "image/png"));
    // The empty time is skipped, and id gives Pic.png.
    EXPECT_TRUE(fetch_image(f, {{"id", "obj"}, {"wiki", "Page obj"}}));
}

TEST_F(Fetcher, NoTitlesAndNoCoordinatesGiveANegativeEntryWithoutARequest) {
    // primary_name is not used as a title, and a null ra_hours counts as no coordinates, so
    // nothing is asked.
    EXPECT_FALSE(
        fetch_image(f, {{"id", "u_abc"}, {"primary_name", "Mine"}, {"ra_hours", nullptr}}));
    EXPECT_EQ(fake.request_count(), 0u);
    // The slug of u_abc turns the underscore into a dash.
    EXPECT_NE(test::read_file(cache("u-abc.json")).find("\"none\": true"), std::string::npos);
}

TEST_F(Fetcher, StoppingAbortsASlowTransferAndWritesNothing) {
    // Each reply waits 3 seconds, so the fetch is mid-transfer when it is stopped 200 ms in.
    fake.set_delay(milliseconds(3000));
    auto pending = std::async(std::launch::async, [&] { return fetch_image(f, ANDROMEDA); });
    std::this_thread::sleep_for(milliseconds(200));
    const auto stopped = std::chrono::steady_clock::now();
    stop_fetching(f);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    // The abort ends the wait within 1.5 seconds instead of the full delay.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, milliseconds(1500));
    EXPECT_FALSE(pending.get());
    // A stopped fetch counts as neither a result nor a failure: no entry is written and nothing is
    // counted.
    EXPECT_FALSE(fs::exists(cache(SLUG + ".json")));
    EXPECT_EQ(f.consec_fail, 0);
    // After a stop, sleep_unless_stopped returns false.
    EXPECT_FALSE(sleep_unless_stopped(f, 10));
}

TEST_F(Fetcher, BoundedCallersGiveUpWhenTooManyWait) {
    // The test holds fetch_lock itself, so the first bounded caller counts itself in waiting and
    // blocks.
    f.max_waiters = 1;
    std::unique_lock held(f.fetch_lock);
    auto waiter = std::async(std::launch::async,
                             [&] { return fetch_image(f, ANDROMEDA, {.bounded_wait = true}); });
    while (f.waiting.load() < 1) std::this_thread::sleep_for(milliseconds(1));
    // One waits already: the next bounded caller answers at once, an unbounded one would wait.
    EXPECT_FALSE(fetch_image(f, {{"id", "other"}, {"wiki", "Other"}}, {.bounded_wait = true}));
    // The refused caller asked nothing of the services.
    EXPECT_EQ(fake.request_count(), 0u);
    fake.set_cutout(test::picture_reply(1000));
    // Releasing the lock lets the waiting caller go on to fetch Andromeda's cutout.
    held.unlock();
    EXPECT_TRUE(waiter.get());
}

}  // namespace
}  // namespace gw
