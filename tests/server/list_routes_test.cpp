/*
 * Exercises the target list routes through a live test server: creating, listing, renaming and
 * deleting lists, and adding, annotating, reordering and removing their entries. The fixture
 * starts the server with one extra catalogue row. Entries can therefore come from the built-in
 * catalogue, from that row, or from a custom object made through the catalogue route. The helpers
 * build request paths and read entry order back from the list route, and each test checks both the
 * replies and the stored state.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/test_server.h"

namespace gw::test {
namespace {

// One extra semicolon-separated catalogue row after a header line, giving the object id ngc9999
// named NGC 9999.
const char* const FAINT_GALAXY_CSV =
    "# id;name;...\nngc9999;NGC 9999;;NGC 9999;;galaxy;1.5;20.0;12.1;1.2;And;;;A faint one;ngc "
    "9999\n";

class ListRoutesTest : public ::testing::Test {
  protected:
    TestServer srv{FAINT_GALAXY_CSV};
    // Binds into srv, which is declared first, so the client exists when this reference is set.
    HttpClient& cli = *srv.client;

    // Creates a list and returns the new id taken from the reply.
    long long make_list(const std::string& name) {
        return json_of(post_json(cli, "/api/lists", {{"name", name}}))["id"].get<long long>();
    }
    std::string path(long long id, const std::string& tail = "") {
        return "/api/lists/" + std::to_string(id) + tail;
    }
    Result add(long long id, const std::string& oid, const std::string& note = "") {
        return post_json(cli, path(id, "/entries"), {{"object_id", oid}, {"note", note}});
    }
    // The entries' object ids in the order the list route returns them.
    Json entry_ids(long long id) {
        Json ids = Json::array();
        const Json list = json_of(cli.Get(path(id)));
        for (const auto& e : list["entries"]) ids.push_back(e["object_id"]);
        return ids;
    }
};

TEST_F(ListRoutesTest, ListsWithCountsRenameAndDeleteWithEntries) {
    // The name is stored trimmed.
    const long long spring = make_list("  Spring galaxies ");
    const long long autumn = make_list("autumn");
    ASSERT_EQ(add(spring, "m51")->status, 200);
    ASSERT_EQ(add(spring, "m101")->status, 200);

    Json all = json_of(cli.Get("/api/lists"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["name"], "autumn");  // by name, case aside
    EXPECT_EQ(all[0]["count"], 0);
    EXPECT_EQ(all[1]["name"], "Spring galaxies");
    EXPECT_EQ(all[1]["count"], 2);
    EXPECT_TRUE(std::regex_match(all[1]["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));

    ASSERT_EQ(put_json(cli, path(autumn), {{"name", "Zodiac"}})->status, 200);
    EXPECT_EQ(json_of(cli.Get(path(autumn)))["name"], "Zodiac");

    // Deleting a list also removes its rows from target_list_entries.
    ASSERT_EQ(cli.Delete(path(spring))->status, 200);
    EXPECT_EQ(cli.Get(path(spring))->status, 404);
    EXPECT_EQ(json_of(cli.Get("/api/lists")).size(), 1u);
    // Its entries went with it: none is left behind for a list that reuses nothing.
    EXPECT_EQ(srv.db->query("SELECT * FROM target_list_entries").size(), 0u);
}

TEST_F(ListRoutesTest, EntriesFromEverySourceWithNotesAndOrder) {
    const long long id = make_list("Tonight");
    const std::string custom = json_of(
        post_json(cli, "/api/catalog/custom", {{"name", "Mine"}, {"ra", "1"}, {"dec", "2"}}))["id"];
    // One id from each source, the built-in catalogue, the extra CSV row and the new custom
    // object, each added with its own note.
    for (const std::string& oid : {std::string("m42"), std::string("ngc9999"), custom}) {
        const Json reply = json_of(add(id, oid, "first " + oid));
        EXPECT_EQ(reply, Json({{"ok", true}, {"added", true}})) << oid;
    }
    // Adding again keeps the entry and its note.
    EXPECT_EQ(json_of(add(id, "m42", "other")), Json({{"ok", true}, {"added", false}}));

    // Entries keep insertion order, and primary_name comes from whichever source holds the object.
    Json list = json_of(cli.Get(path(id)));
    EXPECT_EQ(list["count"], 3);
    ASSERT_EQ(list["entries"].size(), 3u);
    const Json& m42 = list["entries"][0];
    EXPECT_EQ(m42["object_id"], "m42");
    EXPECT_EQ(m42["note"], "first m42");
    EXPECT_EQ(m42["known"], true);
    EXPECT_EQ(m42["primary_name"], "Orion Nebula");
    EXPECT_EQ(list["entries"][1]["primary_name"], "NGC 9999");
    EXPECT_EQ(list["entries"][2]["primary_name"], "Mine");

    // The note is trimmed when updated.
    ASSERT_EQ(put_json(cli, path(id, "/entries/m42"), {{"note", " Ha only "}})->status, 200);
    EXPECT_EQ(json_of(cli.Get(path(id)))["entries"][0]["note"], "Ha only");

    // The named ids first, the others after them in their old order; strangers passed over.
    ASSERT_EQ(put_json(cli, path(id, "/order"), {{"object_ids", {custom, "m1"}}})->status, 200);
    // Reordering with [custom, m1] puts custom first and skips m1, which is not in the list. m42
    // and ngc9999 follow in their earlier order.
    EXPECT_EQ(entry_ids(id), Json({custom, "m42", "ngc9999"}));

    ASSERT_EQ(cli.Delete(path(id, "/entries/m42"))->status, 200);
    EXPECT_EQ(entry_ids(id), Json({custom, "ngc9999"}));
    // A new entry goes last.
    add(id, "m1");
    EXPECT_EQ(entry_ids(id), Json({custom, "ngc9999", "m1"}));
}

// After its custom object is deleted, the entry remains, marked known false and without
// primary_name.
TEST_F(ListRoutesTest, EntryOfADeletedTargetStaysAndIsMarkedUnknown) {
    const long long id = make_list("Own");
    const std::string custom = json_of(
        post_json(cli, "/api/catalog/custom", {{"name", "Gone"}, {"ra", "1"}, {"dec", "2"}}))["id"];
    add(id, custom, "keep me");
    ASSERT_EQ(cli.Delete("/api/catalog/custom/" + custom)->status, 200);

    const Json entry = json_of(cli.Get(path(id)))["entries"][0];
    EXPECT_EQ(entry["object_id"], custom);
    EXPECT_EQ(entry["note"], "keep me");
    EXPECT_EQ(entry["known"], false);
    EXPECT_FALSE(entry.contains("primary_name"));
    // It can still be edited and removed.
    EXPECT_EQ(put_json(cli, path(id, "/entries/" + custom), {{"note", "x"}})->status, 200);
    EXPECT_EQ(cli.Delete(path(id, "/entries/" + custom))->status, 200);
}

TEST_F(ListRoutesTest, Refusals) {
    const long long id = make_list("L");
    struct Case {
        std::string what;
        Result res;
        int status;
        std::string detail;  // empty: not checked (422 lists of fields)
    };
    // Every request runs while the array is built, in order, before any check.
    const Case cases[] = {
        {"blank name", post_json(cli, "/api/lists", {{"name", "  "}}), 400, "A list needs a name"},
        {"long name", post_json(cli, "/api/lists", {{"name", std::string(121, 'a')}}), 400,
         "A list name may have at most 120 characters"},
        {"name not text", post_json(cli, "/api/lists", {{"name", 5}}), 422, ""},
        {"rename unknown list", put_json(cli, path(999), {{"name", "x"}}), 404,
         "No target list has this id"},
        {"list id not a number", cli.Get("/api/lists/abc"), 422, ""},
        {"delete unknown list", cli.Delete(path(999)), 404, "No target list has this id"},
        {"unknown object", add(id, "m999"), 404, "No object has this id"},
        {"empty object id", add(id, ""), 404, "No object has this id"},
        {"add to unknown list", add(999, "m1"), 404, "No target list has this id"},
        {"long note", add(id, "m1", std::string(2001, 'n')), 400,
         "A note may have at most 2000 characters"},
        {"note of an absent entry", put_json(cli, path(id, "/entries/m2"), {{"note", "x"}}), 404,
         "The list holds no object with this id"},
        {"remove an absent entry", cli.Delete(path(id, "/entries/m2")), 404,
         "The list holds no object with this id"},
        {"order without ids", put_json(cli, path(id, "/order"), Json::object()), 422, ""},
        {"order of unknown list",
         put_json(cli, path(999, "/order"), {{"object_ids", Json::array()}}), 404,
         "No target list has this id"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.res) << c.what;
        EXPECT_EQ(c.res->status, c.status) << c.what;
        if (!c.detail.empty()) {
            EXPECT_EQ(json_of(c.res)["detail"], c.detail) << c.what;
        }
    }
    // No refused request created an entry or a second list.
    EXPECT_EQ(json_of(cli.Get(path(id)))["entries"], Json::array());
    EXPECT_EQ(json_of(cli.Get("/api/lists")).size(), 1u);
}

}  // namespace
}  // namespace gw::test
