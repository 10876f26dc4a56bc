#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "images/image_cache.h"
#include "support/fake_picture_service.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

const char* const SERVICE_VARS[] = {"GLOAMWICK_WIKIDATA_URL", "GLOAMWICK_COMMONS_URL",
                                    "GLOAMWICK_WIKIPEDIA_URL", "GLOAMWICK_CUTOUT_URL"};

// An advanced object with a slash-joined designation and no Messier number.
const std::string ADVANCED_CSV =
    "# Fields: "
    "id;primary_name;messier;ngcic;other;otype;ra_hours;dec_deg;vmag;size_am;constellation;"
    "distance;wiki;blurb;search\n"
    "ngc5194;Whirlpool Galaxy;;NGC 5194/NGC "
    "5195;;galaxy;13.49797;47.19526;8.4;11x7;CVn;;;Pair.;ngc 5194\n";

fs::path golden(const std::string& name) {
    return fs::path(GW_FIXTURES_DIR) / "images" / name;
}

// The application with its picture services pointed at a fake on loopback.
class ObjectImage : public ::testing::Test {
  protected:
    test::FakePictureService fake;
    std::unique_ptr<test::TestServer> srv;

    void SetUp() override {
        for (const char* var : SERVICE_VARS) ::setenv(var, fake.base_url().c_str(), 1);
        srv = std::make_unique<test::TestServer>(ADVANCED_CSV);
    }
    void TearDown() override {
        srv.reset();
        for (const char* var : SERVICE_VARS) ::unsetenv(var);
    }
    fs::path cache() const { return srv->data() / "imgcache"; }
    std::string slug(const std::string& oid) const { return image_slug(*srv->db->get_object(oid)); }
};

TEST_F(ObjectImage, UnknownObjectIsNotFound) {
    auto res = srv->client->Get("/api/object/nowhere/image");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body, R"({"detail":"Not Found"})");
}

TEST_F(ObjectImage, CachedPictureIsServedForAWeekAndNeverSniffed) {
    fs::create_directories(cache());
    write_picture_entry(cache(), slug("m31"), {test::picture_bytes(3000), "image/png"});
    write_picture_entry(cache(), slug("m42"),
                        {"<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"});
    for (const char* query : {"", "?thumb=true"}) {
        auto res = srv->client->Get(std::string("/api/object/m31/image") + query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, test::picture_bytes(3000));
        EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(res->get_header_value("Cache-Control"), "public, max-age=604800, immutable");
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_FALSE(res->has_header("Content-Security-Policy"));
    }
    // A type stored loosely spelt by an older version is served in its plain form, sandboxed.
    test::write_file(cache() / (slug("m45") + ".bin"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
    test::write_file(cache() / (slug("m45") + ".json"),
                     R"({"ctype": "Image/SVG+XML ;charset=utf-8", "v": 2})");
    for (const char* oid : {"m42", "m45"}) {
        auto svg = srv->client->Get(std::string("/api/object/") + oid + "/image");
        ASSERT_TRUE(svg);
        EXPECT_EQ(svg->get_header_value("Content-Type"), "image/svg+xml") << oid;
        EXPECT_EQ(svg->get_header_value("Content-Security-Policy"), "sandbox") << oid;
    }
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ObjectImage, PlaceholdersMatchTheirGoldenFiles) {
    srv->db->add_custom({{"id", "u_pair"},
                         {"primary_name", "Tom & Jerry's <\"pair\">"},
                         {"otype", "mystery"},
                         {"ra_hours", 1.0},
                         {"dec_deg", 2.0}});
    struct Case {
        std::string oid, file;
    };
    const std::vector<Case> cases{
        {"m31", "galaxy.svg"},           {"m2", "globular.svg"},
        {"m6", "open_cluster.svg"},      {"m8", "nebula.svg"},
        {"m27", "planetary.svg"},        {"m1", "supernova_remnant.svg"},
        {"m24", "star_cloud.svg"},       {"m40", "asterism.svg"},
        {"ngc5194", "slash_joined.svg"}, {"u_pair", "escaped_unknown_type.svg"},
    };
    for (const auto& c : cases) {
        auto res = srv->client->Get("/api/object/" + c.oid + "/image?thumb=true");
        ASSERT_TRUE(res) << c.oid;
        EXPECT_EQ(res->status, 200) << c.oid;
        EXPECT_EQ(res->body, test::read_file(golden("placeholder_" + c.file))) << c.oid;
        EXPECT_EQ(res->get_header_value("Content-Type"), "image/svg+xml") << c.oid;
        EXPECT_EQ(res->get_header_value("Cache-Control"), "public, max-age=600") << c.oid;
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "sandbox") << c.oid;
    }
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ObjectImage, FullSizeRequestFetchesOnlineOnceThenFromTheCache) {
    fake.add_entity("Andromeda Galaxy", "Q2469", "M31.jpg");
    fake.add_commons_file("M31.jpg", test::picture_reply(5000));
    for (int i = 0; i < 2; ++i) {
        auto res = srv->client->Get("/api/object/m31/image");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, test::picture_bytes(5000));
        EXPECT_EQ(res->get_header_value("Cache-Control"), "public, max-age=604800, immutable");
    }
    EXPECT_EQ(fake.request_count(), 4u);  // search, claims, the Commons redirect, the picture
}

// Fifty full-size requests for pictures of a slow service: only a few wait for the fetch lock, the
// rest get the placeholder at once, and the other endpoints keep answering meanwhile.
TEST_F(ObjectImage, ABurstOfFullSizeRequestsLeavesTheApiFree) {
    for (int i = 0; i < 50; ++i)
        srv->db->add_custom({{"id", "u_b" + std::to_string(i)},
                             {"primary_name", "B" + std::to_string(i)},
                             {"ra_hours", 1.0},
                             {"dec_deg", 2.0}});
    // Slow enough that the whole burst arrives while the first fetch runs, even on a loaded
    // machine or under a sanitizer; later arrivals would find the lock free and fetch again.
    fake.set_delay(std::chrono::milliseconds(1000));
    std::atomic<int> finished{0};
    std::vector<std::future<int>> replies;
    for (int i = 0; i < 50; ++i)
        replies.push_back(std::async(std::launch::async, [&, i] {
            auto client = srv->new_client();
            auto res = client->Get("/api/object/u_b" + std::to_string(i) + "/image");
            ++finished;
            return res ? res->status : 0;
        }));
    while (fake.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto client = srv->new_client();
    auto state = client->Get("/api/state");
    const int done_when_state_answered = finished.load();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_LT(done_when_state_answered, 50);
    for (auto& r : replies) EXPECT_EQ(r.get(), 200);
    // At most the holder and four waiters fetched: two cutout requests each.
    EXPECT_LE(fake.request_count(), 10u);
}

// The framing view's survey picture: asked from the cutout service at the width given (to 0.01
// degree), kept in the picture cache per object and width; no picture is 204.
TEST_F(ObjectImage, SurveyPictureOfTheFramedWidth) {
    fake.set_cutout(test::picture_reply(4000, "image/png"));
    for (int i = 0; i < 2; ++i) {
        auto res = srv->client->Get("/api/object/m31/survey?fov=2.456");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, test::picture_bytes(4000));
        EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    }
    ASSERT_EQ(fake.request_count(), 1u);  // the second came from the cache
    const std::string asked = fake.requests()[0];
    EXPECT_TRUE(asked.starts_with("/hips-image-services/hips2fits?hips=CDS%2FP%2FDSS2%2Fcolor&ra="))
        << asked;
    EXPECT_NE(asked.find("&width=1024&height=1024&projection=TAN&fov=2.46&format=jpg"),
              std::string::npos)
        << asked;
    EXPECT_TRUE(fs::exists(cache() / ("survey-" + slug("m31") + "-246.bin")));
    // Another width is another picture; the object picture's own entry is untouched.
    ASSERT_EQ(srv->client->Get("/api/object/m31/survey?fov=0.5")->status, 200);
    EXPECT_EQ(fake.request_count(), 2u);
    EXPECT_FALSE(fs::exists(cache() / (slug("m31") + ".json")));
}

TEST_F(ObjectImage, SurveyWithoutPictureAndRefusedWidths) {
    // The service has none (404): no picture, remembered like the object pictures' misses.
    for (int i = 0; i < 2; ++i) {
        auto res = srv->client->Get("/api/object/m42/survey?fov=1");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 204);
        EXPECT_EQ(res->body, "");
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    }
    EXPECT_EQ(fake.request_count(), 1u);
    // A reply that is no picture is none either.
    fake.set_cutout({200, "text/html", std::string(4000, 'h'), ""});
    EXPECT_EQ(srv->client->Get("/api/object/m45/survey?fov=1")->status, 204);

    for (const char* fov : {"0", "-1", "30.5"}) {
        auto res = srv->client->Get(std::string("/api/object/m31/survey?fov=") + fov);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << fov;
        EXPECT_EQ(res->body, R"({"detail":"fov must be more than 0 and at most 30 degrees"})")
            << fov;
    }
    EXPECT_EQ(srv->client->Get("/api/object/m31/survey")->status, 422);
    for (const char* fov : {"wide", "nan", "inf", "1e400"})
        EXPECT_EQ(srv->client->Get(std::string("/api/object/m31/survey?fov=") + fov)->status, 422)
            << fov;
    EXPECT_EQ(srv->client->Get("/api/object/nowhere/survey?fov=1")->status, 404);
}

}  // namespace
}  // namespace gw
