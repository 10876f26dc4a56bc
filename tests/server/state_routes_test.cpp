/*
 * Drives the routes for application state, settings, sites, panoramas and rigs over HTTP against a
 * fresh TestServer per test. Replies are read through the fixture's client, while stored values
 * are read, seeded or broken directly through srv.db. The helpers state() and settings() wrap GET
 * /api/state and POST /api/settings. Several tests write to the database behind the routes' back,
 * with raw nulls, a refusing trigger or an infinite latitude, to see how the routes report or roll
 * back. Within a test the order of calls matters, because later checks rely on what earlier
 * requests stored.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "common/log.h"
#include "shell/paths.h"
#include "shell/version.h"
#include "store/rig_presets.h"
#include "support/test_server.h"

namespace gw::test {
namespace {

class StateRoutesTest : public ::testing::Test {
  protected:
    TestServer srv;
    // Bound after srv because members are built in declaration order; declaring it above srv would
    // dereference a client that does not exist yet.
    HttpClient& cli = *srv.client;

    // Parses the body without looking at the status, so tests that care about the status call
    // cli.Get themselves.
    Json state() { return json_of(cli.Get("/api/state")); }
    // Gives only the status; tests that check an error's detail call post_json directly.
    int settings(const Json& body) { return post_json(cli, "/api/settings", body)->status; }
};

TEST_F(StateRoutesTest, FreshStateHasEveryMemberInOrder) {
    // Compared as a compact dump rather than as Json, so member order matters as well as values;
    // adding a member or reordering the reply fails this test.
    const Json expected = {
        {"version", app_version()},
        {"sites", Json::array()},
        {"active_site_id", nullptr},
        {"panoramas", Json::array()},
        {"active_pano_id", nullptr},
        {"min_useful_alt", 25.0},
        {"moon_aware", false},
        {"filters", {{"broadband", true}, {"narrowband_ha", false}, {"narrowband_oiii", false}}},
        {"size_unit", "arcmin"},
        {"rigs", Json::array()},
        {"rig_presets", presets_payload()},
        {"active_rig_id", nullptr},
        {"favorites", Json::array()},
        {"wizard_done", false},
        {"profile_len", 720},
        {"image_dir", default_archive_dir().string()},
        {"edge_space", 200},
        {"adv_mode", false},
        {"bortle", 4},
        {"timezone", ""},
        {"theme", ""},
        {"weather_auto", false},
    };
    auto res = cli.Get("/api/state");
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // The string comparison is what pins the member order.
    EXPECT_EQ(res->body, dump_compact(expected));
}

TEST_F(StateRoutesTest, StoredNullsAndOddValuesAreReportedAsStored) {
    // Raw nulls bypass the settings route's shaping, and state reports them as null instead of
    // filling in defaults.
    for (const char* key : {"edge_space", "bortle", "filters", "size_unit", "favorites"})
        srv.db->set_setting(key, nullptr);
    srv.db->set_setting("timezone", 0);
    srv.db->set_setting("moon_aware", "yes");
    const Json st = state();
    for (const char* key : {"edge_space", "bortle", "filters", "size_unit", "favorites"})
        EXPECT_TRUE(st[key].is_null()) << key;
    // A timezone stored as 0 comes back as an empty string, and a moon_aware stored as "yes" comes
    // back as true, so these two are coerced when read.
    EXPECT_EQ(st["timezone"], "");
    EXPECT_EQ(st["moon_aware"], true);
    // With bortle stored as null, the derived altitude still reads the fresh-state 25.0.
    EXPECT_EQ(st["min_useful_alt"], 25.0);
}

// While min_useful_alt is unset it follows bortle (9 gives 35.0). Once stored, even 0 or a
// negative value is reported as is, so zero counts as a real value and not as "unset".
TEST_F(StateRoutesTest, MinimumAltitudeFollowsBortleUntilStored) {
    ASSERT_EQ(settings({{"bortle", 9}}), 200);
    EXPECT_EQ(state()["min_useful_alt"], 35.0);
    ASSERT_EQ(settings({{"min_useful_alt", 0}}), 200);
    EXPECT_EQ(state()["min_useful_alt"], 0.0);
    ASSERT_EQ(settings({{"min_useful_alt", -7.5}}), 200);
    EXPECT_EQ(state()["min_useful_alt"], -7.5);
}

TEST_F(StateRoutesTest, SettingsAreCheckedAndShaped) {
    struct Case {
        Json body;
        const char* key;
        Json stored;
    };
    // Seventy characters, so that the cut to 64 shows.
    const std::string tz70 = std::string(70, 'Z');
    // Traces: bortle is clamped to 1..9, and edge_space to 0..1000 with 300.0 kept as the integer
    // 300. The timezone and theme are trimmed and then cut to 64 and 32 characters, with é
    // counting as one (1 + 31). Filters keep only known keys coerced to bool (0 is false, "yes" is
    // true), drop "other" and add no missing key. Favorites become strings. All cases run against
    // one server in order, and the last one posts a null bortle.
    const Case cases[] = {
        {{{"bortle", 0}}, "bortle", 1},
        {{{"bortle", 12}}, "bortle", 9},
        {{{"edge_space", -5}}, "edge_space", 0},
        {{{"edge_space", 5000}}, "edge_space", 1000},
        {{{"edge_space", 300.0}}, "edge_space", 300},
        {{{"timezone", "  " + tz70 + " "}}, "timezone", std::string(64, 'Z')},
        {{{"theme", " \u00e9" + std::string(40, 'x')}}, "theme", "\u00e9" + std::string(31, 'x')},
        {{{"filters", {{"broadband", 0}, {"narrowband_ha", "yes"}, {"other", true}}}},
         "filters",
         {{"broadband", false}, {"narrowband_ha", true}}},
        {{{"favorites", {"m31", 42, 1.5}}}, "favorites", {"m31", "42", "1.5"}},
        {{{"image_dir", "  /tmp/frames \n"}}, "image_dir", "/tmp/frames"},
        {{{"active_site_id", 99}}, "active_site_id", 99},
        {{{"moon_aware", true}}, "moon_aware", true},
        {{{"size_unit", "deg"}}, "size_unit", "deg"},
        {{{"weather_auto", true}, {"bortle", nullptr}}, "weather_auto", true},
    };
    for (const auto& c : cases) {
        // ASSERT stops at the first refused case, since the final check relies on the earlier
        // bortle case having been stored.
        ASSERT_EQ(settings(c.body), 200) << c.body;
        EXPECT_EQ(srv.db->setting(c.key), c.stored) << c.body;
    }
    EXPECT_EQ(srv.db->setting("bortle"), 9);  // null leaves it unchanged
}

// An active_rig_id of 0 clears the selection instead of storing 0.
TEST_F(StateRoutesTest, RigSelectionZeroClears) {
    ASSERT_EQ(settings({{"active_rig_id", 3}}), 200);
    ASSERT_EQ(settings({{"active_rig_id", 0}}), 200);
    EXPECT_TRUE(state()["active_rig_id"].is_null());
}

TEST_F(StateRoutesTest, WrongTypesStoreNothing) {
    // Types are checked for the whole body before anything is stored. The valid active_site_id is
    // not kept, and detail holds one entry per wrong member.
    auto res = post_json(
        cli, "/api/settings",
        {{"active_site_id", 3}, {"bortle", "9"}, {"moon_aware", "yes"}, {"filters", {1}}});
    ASSERT_EQ(res->status, 422);
    const Json detail = json_of(res)["detail"];
    ASSERT_EQ(detail.size(), 3u);
    EXPECT_EQ(detail[0]["loc"], Json({"body", "moon_aware"}));
    EXPECT_TRUE(srv.db->setting("active_site_id").is_null());
    // A body that is not a JSON object, that is empty or not JSON, or that holds a NaN literal
    // gets 422 with a single detail entry.
    for (const std::string bad : {"[1]", "not json", "", "null", "{\"bortle\": NaN}"}) {
        auto r = cli.Post("/api/settings", bad, "application/json");
        EXPECT_EQ(r->status, 422) << bad;
        EXPECT_EQ(json_of(r)["detail"].size(), 1u) << bad;
    }
}

// A relative archive folder would follow the working directory; it is refused before anything
// of the request is stored. Empty still means the default folder.
TEST_F(StateRoutesTest, RelativeArchiveFolderIsRefused) {
    ASSERT_EQ(settings({{"image_dir", "/srv/astro"}}), 200);
    // The candidates cover bare, dot-relative, padded parent, home-relative and drive-relative
    // forms. " ../x " shows that trimming happens before the check.
    for (const std::string rel : {"frames", "./frames", " ../x ", "~/Astro", "C:Astro"}) {
        auto res = post_json(cli, "/api/settings", {{"moon_aware", true}, {"image_dir", rel}});
        ASSERT_EQ(res->status, 400) << rel;
        EXPECT_EQ(json_of(res)["detail"],
                  "image_dir must be an absolute folder path (or empty for the default folder)");
        EXPECT_EQ(srv.db->setting("image_dir"), "/srv/astro") << rel;
        // moon_aware, although it comes first in the body, is not stored, so the folder check runs
        // before any member is written.
        EXPECT_TRUE(srv.db->setting("moon_aware").is_null()) << rel;
    }
    // Blank trims to empty, which stores nothing special and reports the default folder.
    ASSERT_EQ(settings({{"image_dir", "  "}}), 200);
    EXPECT_EQ(state()["image_dir"], default_archive_dir().string());
}

// Unlike the folder check, size_unit is checked while members are written in turn. moon_aware
// before it is kept and bortle after it is not, and the status is 400 because the type is right
// and only the value is unknown.
TEST_F(StateRoutesTest, UnknownSizeUnitStopsHalfway) {
    auto res =
        post_json(cli, "/api/settings", {{"moon_aware", true}, {"size_unit", "km"}, {"bortle", 7}});
    ASSERT_EQ(res->status, 400);
    EXPECT_EQ(json_of(res), (Json{{"detail", "size_unit must be arcmin, arcsec or deg"}}));
    EXPECT_EQ(srv.db->setting("moon_aware"), true);
    EXPECT_TRUE(srv.db->setting("bortle").is_null());
}

TEST_F(StateRoutesTest, AStoreFailureHalfwayKeepsNoneOfTheSettings) {
    // The trigger makes the database refuse the theme row after bortle has been written. The 500
    // and the null bortle show that the members are written together and undone together.
    srv.db->execute(
        "CREATE TRIGGER refuse_theme BEFORE INSERT ON settings WHEN NEW.key = 'theme' "
        "BEGIN SELECT RAISE(ABORT, 'disk full, say'); END");
    auto res = post_json(cli, "/api/settings", {{"bortle", 7}, {"theme", "dark"}});
    ASSERT_EQ(res->status, 500);
    EXPECT_TRUE(srv.db->setting("bortle").is_null());
    srv.db->execute("DROP TRIGGER refuse_theme");
    // With the trigger gone the same request succeeds, so the failed attempt left nothing in the
    // way.
    ASSERT_EQ(settings({{"bortle", 7}, {"theme", "dark"}}), 200);
    EXPECT_EQ(srv.db->setting("bortle"), 7);
}

TEST_F(StateRoutesTest, SelectingAPanoramaMakesItTheOnlyActiveOne) {
    srv.db->add_panorama("pa", "A", "pa.jpg");
    srv.db->add_panorama("pb", "B", "pb.jpg");
    // The listing puts pb, added second, before pa, and selecting pa marks only it active.
    ASSERT_EQ(settings({{"active_pano_id", "pa"}}), 200);
    Json panos = state()["panoramas"];
    ASSERT_EQ(panos.size(), 2u);
    EXPECT_EQ(panos[0]["id"], "pb");
    EXPECT_EQ(panos[0]["active"], false);
    EXPECT_EQ(panos[1]["active"], true);
    // Compared as dumps, so key order and the default geometry members are fixed too.
    EXPECT_EQ(panos[1].dump(), Json({{"id", "pa"},
                                     {"name", "A"},
                                     {"active", true},
                                     {"az_offset", 0.0},
                                     {"alt_bottom", 0.0},
                                     {"alt_top", 60.0},
                                     {"fov", 360.0},
                                     {"paint_mode", "obstacle"}})
                                   .dump());

    // An unknown id is still stored and reported, but no panorama is marked active.
    ASSERT_EQ(settings({{"active_pano_id", "nope"}}), 200);
    panos = state()["panoramas"];
    for (const auto& p : panos) EXPECT_EQ(p["active"], false);
    EXPECT_EQ(state()["active_pano_id"], "nope");
}

TEST_F(StateRoutesTest, FirstSiteBecomesActiveAndDeletionMovesIt) {
    auto add = [&](const char* name) {
        return json_of(
            post_json(cli, "/api/sites", {{"name", name}, {"lat", 50.1}, {"lon", 8.6}}))["id"];
    };
    // The first site added becomes active and the second does not take over; the name comes back
    // trimmed.
    const Json first = add("  Garden ");
    const Json second = add("Hill");
    EXPECT_EQ(state()["active_site_id"], first);
    const Json sites = json_of(cli.Get("/api/sites"));
    EXPECT_EQ(sites[0].dump(), Json({{"id", first},
                                     {"name", "Garden"},
                                     {"lat", 50.1},
                                     {"lon", 8.6},
                                     {"elev", 0},
                                     {"timezone", nullptr},
                                     {"pano_id", nullptr}})
                                   .dump());

    ASSERT_EQ(put_json(cli, "/api/sites/" + second.dump(),
                       {{"name", " Ridge "}, {"lat", -33.5}, {"lon", 151.0}, {"elev", 120}})
                  ->status,
              200);
    EXPECT_EQ(json_of(cli.Get("/api/sites"))[1]["name"], "Ridge");
    // Updating an id with no site is not an error.
    EXPECT_EQ(put_json(cli, "/api/sites/999", {{"name", "x"}, {"lat", 0}, {"lon", 0}})->status,
              200);

    // Deleting the active site moves the selection to the remaining one, and deleting an unknown
    // id still answers 200.
    EXPECT_EQ(json_of(cli.Delete("/api/sites/" + first.dump())), (Json{{"ok", true}}));
    EXPECT_EQ(state()["active_site_id"], second);
    EXPECT_EQ(cli.Delete("/api/sites/12345")->status, 200);
}

TEST_F(StateRoutesTest, SiteCheck) {
    struct Case {
        Json body;
        int status;
        std::string detail;
    };
    // The bounds are inclusive (±90, -180, -500 and 9000 accepted) and an empty name is allowed.
    // Out-of-range values give 400 with a message. Wrong types, missing members and a fractional
    // elevation give 422.
    const Case cases[] = {
        {{{"name", "a"}, {"lat", 90}, {"lon", 0}, {"elev", 9000}}, 200, ""},
        {{{"name", ""}, {"lat", -90}, {"lon", -180}, {"elev", -500}}, 200, ""},
        {{{"name", "a"}, {"lat", 90.000001}, {"lon", 0}},
         400,
         "Latitude must be between -90 and 90"},
        {{{"name", "a"}, {"lat", 0}, {"lon", 180.5}},
         400,
         "Longitude must be between -180 and 180"},
        {{{"name", "a"}, {"lat", 0}, {"lon", 0}, {"elev", -501}},
         400,
         "Elevation must be between -500 and 9000"},
        {{{"name", "a"}, {"lat", "50"}, {"lon", 0}}, 422, ""},
        {{{"name", "a"}, {"lon", 0}}, 422, ""},
        {{{"lat", 0}, {"lon", 0}}, 422, ""},
        {{{"name", "a"}, {"lat", 0}, {"lon", 0}, {"elev", 1.5}}, 422, ""},
        {{{"name", 5}, {"lat", 0}, {"lon", 0}}, 422, ""},
    };
    for (const auto& c : cases) {
        const std::string body = c.body.dump();
        auto res = cli.Post("/api/sites", body, "application/json");
        EXPECT_EQ(res->status, c.status) << body;
        if (!c.detail.empty()) {
            EXPECT_EQ(json_of(res)["detail"], c.detail) << body;
        }
    }
    // Only the two accepted cases stored a site.
    EXPECT_EQ(json_of(cli.Get("/api/sites")).size(), 2u);
}

// A site's own zone and horizon: trimmed, blank is null, an update that leaves a member out keeps
// it, the horizon must name a panorama, and deleting that panorama leaves the site a flat one.
TEST_F(StateRoutesTest, SiteZoneAndHorizon) {
    srv.db->add_panorama("trees", "Trees", "trees.jpg");
    const Json base = {{"name", "Sydney"}, {"lat", -33.9}, {"lon", 151.2}};
    Json body = base;
    body["timezone"] = " Australia/Sydney ";
    body["pano_id"] = "trees";
    const Json id = json_of(post_json(cli, "/api/sites", body))["id"];
    auto site = [&] { return json_of(cli.Get("/api/sites"))[0]; };
    EXPECT_EQ(site()["timezone"], "Australia/Sydney");
    EXPECT_EQ(site()["pano_id"], "trees");

    const std::string path = "/api/sites/" + id.dump();
    // base leaves out timezone and pano_id, so both are kept.
    ASSERT_EQ(put_json(cli, path, base)->status, 200);
    EXPECT_EQ(site()["timezone"], "Australia/Sydney");
    EXPECT_EQ(site()["pano_id"], "trees");

    struct Case {
        Json timezone, pano_id;
        int status;
    };
    // Wrong types are refused with 422. "gone" has the right type but names no panorama, so it
    // gets 400.
    const Case refused[] = {{5, nullptr, 422}, {nullptr, true, 422}, {nullptr, "gone", 400}};
    for (const auto& c : refused) {
        body = base;
        body["timezone"] = c.timezone;
        body["pano_id"] = c.pano_id;
        EXPECT_EQ(put_json(cli, path, body)->status, c.status) << body.dump();
    }
    EXPECT_EQ(site()["pano_id"], "trees");

    body = base;
    // Unlike leaving them out, a blank timezone and an explicit null clear both members.
    body["timezone"] = "  ";
    body["pano_id"] = nullptr;
    ASSERT_EQ(put_json(cli, path, body)->status, 200);
    EXPECT_EQ(site()["timezone"], nullptr);
    EXPECT_EQ(site()["pano_id"], nullptr);

    body["pano_id"] = "trees";
    ASSERT_EQ(put_json(cli, path, body)->status, 200);
    // Deleting the panorama resets the pano_id of every site that named it.
    ASSERT_EQ(cli.Delete("/api/panorama/trees")->status, 200);
    EXPECT_EQ(site()["pano_id"], nullptr);
}

TEST_F(StateRoutesTest, PathIdsMustBeWholeNumbers) {
    EXPECT_EQ(put_json(cli, "/api/sites/abc", {{"name", "a"}, {"lat", 0}, {"lon", 0}})->status,
              422);
    EXPECT_EQ(cli.Delete("/api/sites/1.5")->status, 422);
    auto res = cli.Delete("/api/rigs/x");
    EXPECT_EQ(res->status, 422);
    // loc names the path parameter, here rid.
    EXPECT_EQ(json_of(res)["detail"][0]["loc"], Json({"path", "rid"}));
}

TEST_F(StateRoutesTest, Rigs) {
    auto res = post_json(
        cli, "/api/rigs",
        {{"name", " Refractor "}, {"focal_mm", 400}, {"sensor_w", 23.5}, {"sensor_h", 15.6}});
    ASSERT_EQ(res->status, 200);
    const Json reply = json_of(res);
    // The expected fields of view agree with 2·atan(sensor/(2·focal)) in arcminutes, rounded to
    // one decimal: 23.5/800 gives 201.9, 15.6/800 gives 134.1, and 36/2000 gives 123.7 for the
    // second rig.
    EXPECT_EQ(res->body,
              dump_compact(Json{{"id", reply["id"]}, {"fov_w", 201.9}, {"fov_h", 134.1}}));
    post_json(cli, "/api/rigs",
              {{"name", "B"}, {"focal_mm", 1000}, {"sensor_w", 36}, {"sensor_h", 24}});
    const Json st = state();
    // The first rig created becomes active.
    EXPECT_EQ(st["active_rig_id"], reply["id"]);
    ASSERT_EQ(st["rigs"].size(), 2u);
    EXPECT_EQ(st["rigs"][0]["name"], "Refractor");
    EXPECT_EQ(st["rigs"][1]["fov_w"], 123.7);

    for (const Json& bad :
         {Json{{"name", "x"}, {"focal_mm", 400}, {"sensor_w", 0}, {"sensor_h", 15.6}},
          Json{{"name", "x"}, {"focal_mm", -1}, {"sensor_w", 1}, {"sensor_h", 1}}}) {
        auto r = post_json(cli, "/api/rigs", bad);
        EXPECT_EQ(r->status, 400);
        // A zero sensor side and a negative focal length share one message.
        EXPECT_EQ(json_of(r)["detail"], "Focal length and sensor size must be positive");
    }
    EXPECT_EQ(post_json(cli, "/api/rigs", {{"name", "x"}, {"focal_mm", 400}})->status, 422);
    EXPECT_EQ(st["rigs"][0]["pixel_um"], nullptr);  // not sent: unknown

    EXPECT_EQ(json_of(cli.Delete("/api/rigs/" + reply["id"].dump())), (Json{{"ok", true}}));
    // Unlike a site, deleting the active rig clears the selection instead of moving it to the
    // other rig.
    EXPECT_TRUE(state()["active_rig_id"].is_null());
    EXPECT_EQ(cli.Delete("/api/rigs/777")->status, 200);
}

TEST_F(StateRoutesTest, RigPixelSize) {
    const Json base = {{"name", "x"}, {"focal_mm", 400}, {"sensor_w", 23.5}, {"sensor_h", 15.6}};
    auto with_pixel = [&](const Json& pixel) {
        Json b = base;
        b["pixel_um"] = pixel;
        return post_json(cli, "/api/rigs", b);
    };
    // pixel_um is optional, null is allowed, and 100 is an inclusive upper bound.
    ASSERT_EQ(with_pixel(3.76)->status, 200);
    ASSERT_EQ(with_pixel(nullptr)->status, 200);
    ASSERT_EQ(with_pixel(100)->status, 200);
    const Json rigs = state()["rigs"];
    ASSERT_EQ(rigs.size(), 3u);
    EXPECT_EQ(rigs[0]["pixel_um"], 3.76);
    EXPECT_EQ(rigs[1]["pixel_um"], nullptr);
    EXPECT_EQ(rigs[2]["pixel_um"], 100.0);

    // Zero, negative, just over 100 and huge values are refused with 400; a string is refused
    // earlier with 422.
    for (const Json& bad : {Json(0), Json(-2.4), Json(100.5), Json(1e300)}) {
        auto r = with_pixel(bad);
        EXPECT_EQ(r->status, 400) << bad;
        EXPECT_EQ(json_of(r)["detail"],
                  "Pixel size must be a positive number of micrometres, at most 100");
    }
    EXPECT_EQ(with_pixel("3.76")->status, 422);
    EXPECT_EQ(state()["rigs"].size(), 3u);  // nothing stored by the refused ones
}

// A reply that would hold a non-finite number is the generic failure, logged as an error.
TEST_F(StateRoutesTest, NonFiniteReplyIsAServerError) {
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    log_sinks()->add_sink(sink);
    // The infinite latitude goes straight into the database, skipping the site route's range
    // check, so only writing the reply can fail.
    srv.db->add_site("odd", std::numeric_limits<double>::infinity(), 0, 0);
    auto res = cli.Get("/api/sites");
    // The sink is attached only around the one request, so the log holds that request's error
    // line.
    log_sinks()->remove_sink(sink);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "Internal Server Error");
    EXPECT_NE(log.str().find("GET /api/sites"), std::string::npos) << log.str();
    // The state reply embeds the sites, so it fails the same way.
    EXPECT_EQ(cli.Get("/api/state")->status, 500);
}

TEST_F(StateRoutesTest, TextsAreTrimmedOfEveryUnicodeBlank) {
    auto res =
        post_json(cli, "/api/sites", {{"name", "\u00a0Hé\u3000"}, {"lat", 50.0}, {"lon", 8.0}});
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(state()["sites"][0]["name"], "Hé");
    // Cut after trimming, counting characters: 64 of a timezone, 32 of a theme.
    std::string zone = "\u2003";
    for (int i = 0; i < 70; ++i) zone += "é";
    ASSERT_EQ(settings({{"timezone", zone}, {"theme", "\u3000Nacht-Ölberg\u00a0"}}), 200);
    const Json s = state();
    // 64 é at two bytes each in UTF-8 make 128 bytes, so the cut counts characters; the leading em
    // space is dropped before counting.
    EXPECT_EQ(s["timezone"].get<std::string>().size(), 64u * 2);
    EXPECT_EQ(s["theme"], "Nacht-Ölberg");
}

}  // namespace
}  // namespace gw::test
