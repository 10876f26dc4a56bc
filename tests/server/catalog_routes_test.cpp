/*
 * Drives the catalogue routes of a test server seeded with one advanced object. It checks how
 * custom targets are parsed, validated, normalised, stored and deleted, and that the listing
 * mirrors the store. Every result is read back through GET /api/catalog, the same listing a client
 * sees. gtest builds a new fixture for each test, so no test sees another's targets.
 */
#include <gtest/gtest.h>

#include "support/test_server.h"

namespace gw::test {
namespace {

// One advanced row after a header line. Its first field, ngc9999, is the id that only the adv=true
// listing adds, giving 198 entries instead of 197.
const char* const ADVANCED =
    "# id;name;...\nngc9999;NGC 9999;;NGC 9999;;galaxy;1.5;20.0;12.1;1.2;And;;;A faint one;ngc "
    "9999\n";

class CatalogRoutesTest : public ::testing::Test {
  protected:
    TestServer srv{ADVANCED};
    // Declared after srv, so it is bound once the server and its client exist.
    HttpClient& cli = *srv.client;

    Json add(const Json& body) { return json_of(post_json(cli, "/api/catalog/custom", body)); }
    // Scans the whole listing and returns a null Json when the id is absent, so a missing target
    // shows up as a failed comparison, not an exception.
    Json stored(const std::string& id) {
        for (const auto& o : json_of(cli.Get("/api/catalog")))
            if (o["id"] == id) return o;
        return Json();
    }
};

TEST_F(CatalogRoutesTest, CustomTargetCoordinates) {
    // The refusal texts are compared whole, and which one a case expects also decides the
    // X-Error-Field header it expects ("ra" or "dec").
    const std::string RA = "RA must be 0-24 h (decimal or '5h 34.5m')";
    const std::string DEC = "Dec must be -90..+90 (decimal or '+22 01')";
    struct Case {
        std::string ra, dec;
        std::string refusal;  // empty when accepted
        double ra_hours, dec_deg;
    };
    // Worked values: "5h 34.5m" is 5 + 34.5/60 = 5.575 h, and "+22 01" is 22 + 1/60 ≈ 22.01667°.
    // "-05 23 28" is -(5 + 23/60 + 28/3600) ≈ -5.39111°. RA accepts 0 but refuses 24, while Dec
    // accepts ±90 and refuses 90.5. "nan" and an empty Dec are refused like other non-numbers.
    const Case cases[] = {
        {"5h 34.5m", "+22 01", "", 5.575, 22.01667},
        {"05:34:30", "-05 23 28", "", 5.575, -5.39111},
        {"5,575", "-90", "", 5.575, -90.0},
        {"0", "90", "", 0.0, 90.0},
        {"23.99999", "0", "", 23.99999, 0.0},
        {"24", "0", RA, 0, 0},
        {"-0.5", "0", RA, 0, 0},
        {"abc", "0", RA, 0, 0},
        {"nan", "0", RA, 0, 0},
        {"1", "90.5", DEC, 0, 0},
        {"1", "", DEC, 0, 0},
    };
    for (const auto& c : cases) {
        auto res =
            post_json(cli, "/api/catalog/custom", {{"name", "T"}, {"ra", c.ra}, {"dec", c.dec}});
        ASSERT_EQ(res->status, c.refusal.empty() ? 200 : 400) << c.ra << " / " << c.dec;
        if (!c.refusal.empty()) {
            EXPECT_EQ(json_of(res)["detail"], c.refusal);
            EXPECT_EQ(res->get_header_value("X-Error-Field"), c.refusal == RA ? "ra" : "dec");
            continue;
        }
        const std::string id = json_of(res)["id"];
        // Accepted ids are 17 characters long and begin with "u_".
        EXPECT_EQ(id.size(), 17u);
        EXPECT_EQ(id.rfind("u_", 0), 0u);
        const Json o = stored(id);
        EXPECT_EQ(o["ra_hours"], c.ra_hours) << c.ra;
        EXPECT_EQ(o["dec_deg"], c.dec_deg) << c.dec;
    }
    // The five accepted cases each add one target to the 197 fixed entries.
    EXPECT_EQ(json_of(cli.Get("/api/catalog")).size(), 197u + 5u);
}

TEST_F(CatalogRoutesTest, CustomTargetFields) {
    // An all-blank name becomes "Unnamed target", otype is lowercased, and "orion" is stored as
    // "ORI". The Unicode test shows the same step: uppercase, then keep three characters.
    const Json first = add({{"name", "   "},
                            {"ra", "1"},
                            {"dec", "2"},
                            {"otype", "Galaxy"},
                            {"constellation", "orion"},
                            {"vmag", 7.5},
                            {"size_am", "6x4"},
                            {"blurb", "note"}});
    const Json o = stored(first["id"]);
    EXPECT_EQ(o["primary_name"], "Unnamed target");
    EXPECT_EQ(o["otype"], "galaxy");
    EXPECT_EQ(o["constellation"], "ORI");
    EXPECT_EQ(o["vmag"], 7.5);
    EXPECT_EQ(o["size_am"], "6x4");
    EXPECT_EQ(o["blurb"], "note");

    // The name is trimmed. A null vmag stays null, but a null size_am is stored as an empty
    // string.
    const Json second = add({{"name", " Wisp "},
                             {"ra", "1"},
                             {"dec", "2"},
                             {"otype", "nebula"},
                             {"constellation", "cvn"},
                             {"vmag", nullptr},
                             {"size_am", nullptr}});
    const Json w = stored(second["id"]);
    EXPECT_EQ(w["primary_name"], "Wisp");
    EXPECT_EQ(w["otype"], "nebula");
    EXPECT_EQ(w["constellation"], "CVN");
    EXPECT_TRUE(w["vmag"].is_null());
    EXPECT_EQ(w["size_am"], "");

    // An otype of "comet" is not kept and is stored as "galaxy".
    EXPECT_EQ(
        stored(add({{"name", "c"}, {"ra", "1"}, {"dec", "2"}, {"otype", "comet"}})["id"])["otype"],
        "galaxy");
}

TEST_F(CatalogRoutesTest, CustomTargetBodyTypes) {
    // Wrong JSON types (numeric ra, string vmag) and missing ra or name give 422, and none of them
    // adds a row.
    for (const Json& bad :
         {Json{{"name", "x"}, {"ra", 5.5}, {"dec", "1"}}, Json{{"name", "x"}, {"dec", "1"}},
          Json{{"name", "x"}, {"ra", "1"}, {"dec", "1"}, {"vmag", "bright"}},
          Json{{"ra", "1"}, {"dec", "1"}}})
        EXPECT_EQ(post_json(cli, "/api/catalog/custom", bad)->status, 422) << bad;
    EXPECT_EQ(json_of(cli.Get("/api/catalog")).size(), 197u);
}

TEST_F(CatalogRoutesTest, AdvancedObjectsOnlyOnRequest) {
    const Json plain = json_of(cli.Get("/api/catalog"));
    // Without adv only the fixed catalogue is listed. The internal "_adv" marker must never appear
    // in a reply.
    const Json all = json_of(cli.Get("/api/catalog?adv=true"));
    ASSERT_EQ(plain.size(), 197u);
    ASSERT_EQ(all.size(), 198u);
    EXPECT_EQ(all.back()["id"], "ngc9999");
    for (const auto& o : all) EXPECT_FALSE(o.contains("_adv"));
    // "0" reads as false, while "maybe" is refused with a validation error located at query.adv.
    EXPECT_EQ(json_of(cli.Get("/api/catalog?adv=0")).size(), 197u);
    auto res = cli.Get("/api/catalog?adv=maybe");
    EXPECT_EQ(res->status, 422);
    EXPECT_EQ(json_of(res)["detail"][0]["loc"], Json({"query", "adv"}));
}

// The listing is exactly the store's, before and after the user's targets change.
TEST_F(CatalogRoutesTest, ListingFollowsTheStore) {
    // Strips "_adv" from the store's own list and dumps it compactly, so the route's body can be
    // compared byte for byte.
    auto expected = [&](bool adv) {
        Json all = srv.db->all_objects(adv);
        for (auto& o : all) o.erase("_adv");
        return dump_compact(all);
    };
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(cli.Get("/api/catalog")->body, expected(false)) << round;
        EXPECT_EQ(cli.Get("/api/catalog?adv=true")->body, expected(true)) << round;
        // Names that differ in case and order are added between rounds, so any ordering the route
        // applies apart from the store's would show.
        add({{"name", round == 1 ? "alpha" : "Zeta"}, {"ra", "1"}, {"dec", "2"}});
    }
    // A change of the fixed catalogues (scores stamped again) shows too.
    srv.db->execute("UPDATE objects SET popularity = 5 WHERE id = 'smc'");
    srv.db->execute("UPDATE advanced_objects SET primary_name = 'Somewhere' WHERE id = 'ngc9999'");
    // The fixed tables are edited directly in SQL and then stamped again. The listing must show
    // both edits without any route call in between.
    srv.db->apply_popularity();
    EXPECT_EQ(cli.Get("/api/catalog")->body, expected(false));
    EXPECT_EQ(cli.Get("/api/catalog?adv=true")->body, expected(true));
    EXPECT_NE(cli.Get("/api/catalog?adv=true")->body.find("Somewhere"), std::string::npos);
}

TEST_F(CatalogRoutesTest, OnlyCustomTargetsCanBeDeleted) {
    const std::string id = add({{"name", "x"}, {"ra", "1"}, {"dec", "2"}})["id"];
    // Fixed, advanced and unknown "u_" ids all get the same 400. Deleting a custom id twice also
    // gives 400 the second time.
    for (const std::string cid : {"m31", "ngc9999", "u_unknown"}) {
        auto res = cli.Delete("/api/catalog/custom/" + cid);
        EXPECT_EQ(res->status, 400) << cid;
        EXPECT_EQ(json_of(res)["detail"], "Only custom targets can be deleted");
    }
    EXPECT_EQ(json_of(cli.Delete("/api/catalog/custom/" + id)), (Json{{"ok", true}}));
    EXPECT_EQ(cli.Delete("/api/catalog/custom/" + id)->status, 400);
    EXPECT_TRUE(stored("m31").is_object());
}

TEST_F(CatalogRoutesTest, NamesAndConstellationsFollowUnicodeRules) {
    struct Case {
        std::string name, constellation;
        std::string primary, search_head, stored_constellation;
    };
    // Leading and trailing no-break and ideographic spaces are trimmed. The search text is the
    // full Unicode lowercase, "name | otype | custom | id": "ΣΟΦΊΑ" ends in final sigma, and "İ"
    // lowercases to i plus a combining dot. "ßab" uppercases to "SSAB" and keeps "SSA". An
    // all-space name falls back to "Unnamed target".
    const Case cases[] = {
        {"Ärger", "ärx", "Ärger", "ärger | galaxy | custom | ", "ÄRX"},
        {"Ærøskøbing Nebula", "ßab", "Ærøskøbing Nebula", "ærøskøbing nebula | galaxy | custom | ",
         "SSA"},
        {"\u00a0ΣΟΦΊΑ\u3000", "éri", "ΣΟΦΊΑ", "σοφία | galaxy | custom | ", "ÉRI"},
        {"\u3000", "", "Unnamed target", "unnamed target | galaxy | custom | ", ""},
        {"İz", "ori", "İz", "i\u0307z | galaxy | custom | ", "ORI"},  // root locale, not Turkish
    };
    for (const auto& c : cases) {
        const Json body = {
            {"name", c.name}, {"ra", "1"}, {"dec", "2"}, {"constellation", c.constellation}};
        const std::string id = add(body)["id"];
        const Json o = stored(id);
        EXPECT_EQ(o["primary_name"], c.primary) << c.name;
        EXPECT_EQ(o["search"], c.search_head + id) << c.name;
        EXPECT_EQ(o["constellation"], c.stored_constellation) << c.name;
    }
}

}  // namespace
}  // namespace gw::test
