/*
 * Drives the night-plan and object-detail endpoints over HTTP against a test server whose
 * catalogue has one extra advanced row. The fixture adds sites and panoramas with POST and PUT,
 * and tests activate a panorama through the settings. They then read back the ceiling reported at
 * each object's azimuth samples, the site that was chosen, the minimum useful altitude, and the
 * statuses for bad parameters and failed computations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/test_server.h"

namespace gw::test {
namespace {

// One semicolon-separated catalogue row. The AdvancedCatalogue test shows it is listed only with
// adv=true.
const char* const ORION_GALAXY_CSV =
    "ngc9999;NGC 9999;;NGC 9999;;galaxy;5.5;-5.0;12.1;1.2;Ori;;;A faint one;ngc 9999\n";
// Parameters every request needs. ParameterAndComputationFailures shows that leaving out either
// one gives 422.
const std::string Q = "date=2024-01-15&tz_offset_min=60";

// Obstruction of 30 degrees from azimuth 90 to 270 (bins 180 to 539), nothing elsewhere.
Json south_wall() {
    // With 720 bins of half a degree, bin 180 starts at azimuth 90. -90 elsewhere is the ceiling
    // the plan reports where nothing blocks.
    std::vector<double> p(720, -90.0);
    for (int i = 180; i < 540; ++i) p[i] = 30.0;
    return Json(p);
}

// Margins of 0.2 degree leave samples near the wall's edges, where bin rounding decides the
// ceiling, out of both checks.
bool clearly_south(double az) {
    return az > 90.2 && az < 269.8;
}
bool clearly_not_south(double az) {
    return az < 89.8 || az > 270.2;
}

class NightRoutesTest : public ::testing::Test {
  protected:
    // cli is declared after srv, so it is initialised from the already constructed server.
    TestServer srv{ORION_GALAXY_CSV};
    HttpClient& cli = *srv.client;

    Json get(const std::string& path) {
        auto res = cli.Get(path);
        EXPECT_EQ(res->status, 200) << path << " " << res->body;
        return json_of(res);
    }
    // Every site has the same longitude and elevation, and only the latitude differs, so tests
    // tell sites apart by lat.
    long long add_site(double lat) {
        return json_of(
            post_json(cli, "/api/sites",
                      {{"name", "Here"}, {"lat", lat}, {"lon", -4.0}, {"elev", 650}}))["id"];
    }
    // Uploads a panorama as a form file, then sets its profile and top profile by PUT. The default
    // empty array sets no top profile.
    std::string add_pano(const Json& profile, const Json& profile_top = Json::array()) {
        auto res =
            cli.Post("/api/panorama",
                     FormParts{{"file", "\xff\xd8\xff\xe0 jpeg", "South Wall.jpg", "image/jpeg"}});
        const std::string pid = json_of(res)["id"];
        EXPECT_EQ(put_json(cli, "/api/panorama/" + pid,
                           {{"profile", profile}, {"profile_top", profile_top}})
                      ->status,
                  200);
        return pid;
    }
};

// The whole path through HTTP only: site, rig, panorama with a painted horizon, activation,
// then the night plan and one object's detail against that horizon.
TEST_F(NightRoutesTest, PaintedHorizonReachesThePlan) {
    add_site(40.0);
    const Json rig = json_of(
        post_json(cli, "/api/rigs",
                  {{"name", "APO"}, {"focal_mm", 400}, {"sensor_w", 23.5}, {"sensor_h", 15.6}}));
    // Values in arcminutes to one decimal: 2·atan(23.5 / 800) is 3.365 degrees, which is 201.9,
    // and the 15.6 mm side gives 134.1.
    EXPECT_EQ(rig["fov_w"], 201.9);
    EXPECT_EQ(rig["fov_h"], 134.1);
    const std::string pid = add_pano(south_wall());
    ASSERT_EQ(post_json(cli, "/api/settings", {{"active_pano_id", pid}})->status, 200);

    const Json night = get("/api/night?" + Q);
    EXPECT_EQ(night["site"], (Json{{"lat", 40.0}, {"lon", -4.0}, {"elev", 650}}));
    ASSERT_GT(night["objects"].size(), 190u);
    int south = 0, elsewhere = 0;
    for (const auto& o : night["objects"]) {
        // No top profile was set, so no object carries ceil_top.
        EXPECT_FALSE(o.contains("ceil_top"));
        // Each azimuth sample has its own ceiling: 30 behind the wall and -90 elsewhere.
        for (size_t i = 0; i < o["az"].size(); ++i) {
            const double az = o["az"][i];
            if (clearly_south(az)) {
                EXPECT_EQ(o["ceil"][i], 30.0) << o["id"] << " az " << az;
                ++south;
            } else if (clearly_not_south(az)) {
                EXPECT_EQ(o["ceil"][i], -90.0) << o["id"] << " az " << az;
                ++elsewhere;
            }
        }
    }
    // More than a thousand samples on each side show that both branches were really exercised.
    EXPECT_GT(south, 1000);
    EXPECT_GT(elsewhere, 1000);

    // minalt=20 is below the wall's 30 degrees, so southern samples between those altitudes must
    // come out not visible.
    const Json d = get("/api/object/m42?" + Q + "&minalt=20");
    EXPECT_EQ(d["meta"]["id"], "m42");
    EXPECT_EQ(d["min_useful_alt"], 20.0);
    int blocked_by_wall = 0;
    for (size_t i = 0; i < d["vis"].size(); ++i) {
        const double alt = d["alt"][i];
        const double az = d["az"][i];
        // Visible samples clear the minimum altitude, and in the south the wall as well, with 0.01
        // allowed for rounding.
        if (d["vis"][i] == true) {
            EXPECT_GE(alt, 19.99) << i;
            if (clearly_south(az)) {
                EXPECT_GT(alt, 29.99) << i;
            }
        } else if (alt > 20.5 && alt < 29.5 && clearly_south(az)) {
            ++blocked_by_wall;
        }
    }
    EXPECT_GT(blocked_by_wall, 0);
    ASSERT_TRUE(d["best"].is_array());
    // best is a half-open range [start, end) of sample indices, all of them visible.
    for (int i = d["best"][0]; i < d["best"][1]; ++i) EXPECT_EQ(d["vis"][i], true) << i;
}

TEST_F(NightRoutesTest, PanoramaChoice) {
    add_site(40.0);
    const Json top(std::vector<double>(720, 80.0));
    const std::string pid = add_pano(south_wall(), top);
    ASSERT_EQ(post_json(cli, "/api/settings", {{"active_pano_id", pid}})->status, 200);

    auto ceilings = [&](const std::string& extra) {
        const Json night = get("/api/night?" + Q + extra);
        std::vector<double> values;
        bool has_top = false;
        for (const auto& o : night["objects"]) {
            has_top = has_top || o.contains("ceil_top");
            for (const auto& c : o["ceil"]) values.push_back(c);
        }
        return std::make_pair(values, has_top);
    };
    // A top profile adds ceil_top, and an empty pano parameter means the active panorama. An
    // unknown one means no panorama at all: every ceiling is -90 and no ceil_top is sent.
    const auto [active, active_top] = ceilings("");
    EXPECT_TRUE(active_top);
    EXPECT_NE(std::find(active.begin(), active.end(), 30.0), active.end());
    EXPECT_EQ(ceilings("&pano=").first, active);

    const auto [missing, missing_top] = ceilings("&pano=nosuchpano");
    EXPECT_FALSE(missing_top);
    for (double c : missing) ASSERT_EQ(c, -90.0);

    // Clearing profile_top with an empty array removes ceil_top from the plan.
    ASSERT_EQ(put_json(cli, "/api/panorama/" + pid, {{"profile_top", Json::array()}})->status, 200);
    EXPECT_FALSE(ceilings("").second);
}

TEST_F(NightRoutesTest, SiteResolution) {
    // With no site, the night plan answers with a detail message and object detail answers 400.
    // Later, an unknown site id falls back to the first site, a deleted one to the site that
    // remains, and with no site left the status is 400 again.
    EXPECT_EQ(json_of(cli.Get("/api/night?" + Q)),
              (Json{{"detail", "No observing location configured"}}));
    EXPECT_EQ(cli.Get("/api/object/nosuch?" + Q)->status, 400);

    const long long first = add_site(40.0);
    const long long second = add_site(-33.0);
    EXPECT_EQ(get("/api/night?" + Q)["site"]["lat"], 40.0);
    EXPECT_EQ(get("/api/night?" + Q + "&site=" + std::to_string(second))["site"]["lat"], -33.0);
    EXPECT_EQ(get("/api/night?" + Q + "&site=999")["site"]["lat"], 40.0);
    cli.Delete("/api/sites/" + std::to_string(first));
    EXPECT_EQ(get("/api/night?" + Q + "&site=" + std::to_string(first))["site"]["lat"], -33.0);
    cli.Delete("/api/sites/" + std::to_string(second));
    EXPECT_EQ(cli.Get("/api/night?" + Q + "&site=" + std::to_string(second))->status, 400);
}

TEST_F(NightRoutesTest, ParameterAndComputationFailures) {
    add_site(40.0);
    struct Case {
        std::string path;
        int status;
    };
    // Unparsable or missing parameters give 422, while an unknown object gives 404 even with a
    // garbage date.
    const Case cases[] = {
        {"/api/night?date=2024-01-15&tz_offset_min=abc", 422},
        {"/api/night?tz_offset_min=60", 422},
        {"/api/night?date=2024-01-15", 422},
        {"/api/night?" + Q + "&adv=perhaps", 422},
        {"/api/night?" + Q + "&site=first", 422},
        {"/api/object/m42?" + Q + "&minalt=high", 422},
        {"/api/object/nosuch?date=garbage&tz_offset_min=60", 404},
    };
    for (const auto& c : cases) EXPECT_EQ(cli.Get(c.path)->status, c.status) << c.path;

    // February 30 passes the parameter checks but fails later, giving 500 with a
    // computation-failure detail.
    for (const std::string path : {"/api/night?date=2024-02-30&tz_offset_min=60",
                                   "/api/object/m42?date=2024-02-30&tz_offset_min=60"}) {
        auto res = cli.Get(path);
        EXPECT_EQ(res->status, 500) << path;
        const std::string detail = json_of(res)["detail"];
        // rfind from position 0 is true only when detail starts with the prefix.
        EXPECT_EQ(detail.rfind("Computation failed: ", 0), 0u) << detail;
    }
    EXPECT_EQ(json_of(cli.Get("/api/object/nosuch?" + Q)), (Json{{"detail", "Object not found"}}));
}

TEST_F(NightRoutesTest, DetailMinimumAltitude) {
    add_site(40.0);
    // With no setting the default is 25, and a query minalt overrides it. A stored min_useful_alt
    // is used even with bortle 9 set.
    EXPECT_EQ(get("/api/object/m42?" + Q)["min_useful_alt"], 25.0);
    EXPECT_EQ(get("/api/object/m42?" + Q + "&minalt=30")["min_useful_alt"], 30.0);
    srv.db->set_setting("bortle", 9);
    srv.db->set_setting("min_useful_alt", 12.5);
    EXPECT_EQ(get("/api/object/m42?" + Q)["min_useful_alt"], 12.5);
    // A null stored value gives a plain-text 500 rather than the JSON detail of computation
    // failures.
    srv.db->set_setting("min_useful_alt", nullptr);
    auto res = cli.Get("/api/object/m42?" + Q);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "Internal Server Error");
}

TEST_F(NightRoutesTest, AdvancedCatalogue) {
    add_site(40.0);
    const Json plain = get("/api/night?" + Q);
    const Json adv = get("/api/night?" + Q + "&adv=true");
    // adv=true adds exactly the one advanced row, at the end of the list, flagged adv with
    // popularity 0.
    ASSERT_EQ(adv["objects"].size(), plain["objects"].size() + 1);
    EXPECT_EQ(adv["objects"].back(), (Json{{"id", "ngc9999"},
                                           {"adv", true},
                                           {"ra_hours", 5.5},
                                           {"dec_deg", -5.0},
                                           {"vmag", 12.1},
                                           {"otype", "galaxy"},
                                           {"popularity", 0}}));
    // 5.5 hours is 5 h 30 m 0 s, formatted with two-digit fields and a tenth of a second.
    EXPECT_EQ(get("/api/object/ngc9999?" + Q)["meta"]["ra_hms"], "05h 30m 00.0s");
}

}  // namespace
}  // namespace gw::test
