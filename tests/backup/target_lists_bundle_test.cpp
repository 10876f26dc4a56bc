/*
 * Checks how target lists travel through a setup bundle. A source store is filled, given lists and
 * exported to a zip, and that zip is then imported over a second store that already holds a list
 * of its own. One test compares both stores list by list and entry by entry. One strips the lists
 * from the bundle's setup.json and expects the target's lists emptied. One feeds malformed list
 * shapes and expects an ImportRefused with a fixed message, an unchanged database and no safety
 * copy.
 */
#include <gtest/gtest.h>

#include <functional>

#include "backup/backup.h"
#include "backup_fixture.h"
#include "support/test_db.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// Each list with its entries as the store gives them.
Json lists_of(Database& db) {
    // Each list becomes an array of id, name, created_at, its own entries field and the nested
    // entries (object id, note, position, added_at), so comparing two results compares order and
    // every stored field at once.
    Json out = Json::array();
    for (const TargetList& l : db.target_lists()) {
        Json entries = Json::array();
        for (const TargetListEntry& e : db.target_list_entries(l.id))
            entries.push_back({e.object_id, e.note, e.position, e.added_at});
        out.push_back({l.id, l.name, l.created_at, l.entries, entries});
    }
    return out;
}

// A setup with two lists (one entry naming an object this PC does not know, one order changed
// by hand) exported, and another setup with a list of its own to import it into.
struct TargetListsBundleTest : ::testing::Test {
    TestDb source;
    TestDb db;
    // Every import in these tests is given the target's panorama folder.
    SetupFolders folders{db.dir / "panos"};
    // The bundle sits in the target's directory, and the last test overwrites it with a sparse
    // document.
    fs::path bundle = db.dir / "bundle.zip";

    void SetUp() override {
        populate(*source, source.dir / "panos", source.dir / "archive");
        const long long first = source->add_target_list("Andromeda season");
        source->add_target_list("Bare");
        const long long third = source->add_target_list("Own targets");
        source->delete_target_list(third);  // ids need not be dense
        const long long own = source->add_target_list("Own \xc3\xa9");
        source->add_target_list_entry(first, "M51", "widefield");
        source->add_target_list_entry(first, "M101", "");
        source->add_target_list_entry(first, "M81", "with M82");
        // Naming only M81 moves it to the front of the first list; the import test checks that M81
        // comes back first in list 1.
        source->reorder_target_list(first, {"M81"});
        source->add_target_list_entry(own, "u_abc", "mine");
        source->add_target_list_entry(own, "u_gone", "deleted since");
        // The source exports with its own panorama folder, not the target's.
        export_zip_to(*source, bundle, SetupFolders{source.dir / "panos"});

        db->set_setting("image_dir", (db.dir / "archive").string());
        // The target's own list must not survive the import, since the first test expects exactly
        // the source's lists.
        const long long mine = db->add_target_list("This PC's list");
        db->add_target_list_entry(mine, "M1", "");
    }
};

TEST_F(TargetListsBundleTest, ListsComeBackWithIdsNotesAndOrder) {
    // The count is three because the list deleted in the source is not exported.
    const Json summary = apply_import_zip(*db, bundle, {}, folders);
    EXPECT_EQ(summary["target_lists"], 3);
    // Equal results mean the target's own list was dropped and the source's ids and positions were
    // kept.
    EXPECT_EQ(lists_of(*db), lists_of(*source));
    // Id 1 is the first list added in the source, the one that was reordered.
    ASSERT_EQ(db->target_list_entries(1).size(), 3u);
    EXPECT_EQ(db->target_list_entries(1)[0].object_id, "M81");
    // A new list continues above the imported ids.
    EXPECT_EQ(db->add_target_list("Later"), 5);
}

TEST_F(TargetListsBundleTest, BundleWithoutListsEmptiesThemLikeEveryOtherTable) {
    // Only target_lists is removed; the site count of 2 below shows that the rest of the same
    // document was still imported.
    Json doc = Json::parse(member_text(bundle, "setup.json"));
    doc.erase("target_lists");
    const fs::path older = db.dir / "older.zip";
    write_zip(older, {{"setup.json", doc.dump()}});
    const Json summary = apply_import_zip(*db, older, {}, folders);
    EXPECT_EQ(summary["target_lists"], 0);
    EXPECT_EQ(summary["sites"], 2);
    EXPECT_TRUE(db->target_lists().empty());
    // Queries the raw table so that orphaned entries would also be caught, not only visible lists.
    EXPECT_TRUE(db->query("SELECT * FROM target_list_entries").empty());
}

TEST_F(TargetListsBundleTest, BadShapesAreRefusedBeforeAnythingChanges) {
    const Json doc = Json::parse(member_text(bundle, "setup.json"));
    // Copies the exported document and applies one edit to its target_lists member, so each case
    // differs from a good bundle in one place.
    const auto changed = [&](const std::function<void(Json&)>& change) {
        Json d = doc;
        change(d["target_lists"]);
        return d;
    };
    const std::string bad = "The backup's target lists are malformed: ";
    struct Case {
        Json doc;
        std::string message;
    };
    // Messages count lists and entries from 1 while the edits index from 0, so l[1] is reported as
    // list 2; the last case gives the second list the first list's id 1.
    const Case cases[] = {
        {changed([](Json& l) { l = "lists"; }), bad + "not an array"},
        {changed([](Json& l) { l[1] = 5; }), bad + "list 2 is not an object"},
        {changed([](Json& l) { l[0].erase("name"); }), bad + "list 1 needs a text name"},
        {changed([](Json& l) { l[0]["name"] = ""; }), bad + "list 1 needs a text name"},
        {changed([](Json& l) { l[0]["created_at"] = 12; }),
         bad + "list 1 has a non-text created_at"},
        {changed([](Json& l) { l[0]["entries"] = Json::object(); }),
         bad + "list 1 has entries that are not an array"},
        {changed([](Json& l) { l[0]["entries"][1] = "M1"; }),
         bad + "entry 2 of list 1 is not an object"},
        {changed([](Json& l) { l[2]["entries"][0]["object_id"] = 42; }),
         bad + "entry 1 of list 3 needs a text object_id"},
        {changed([](Json& l) { l[0]["entries"][0]["note"] = Json::array(); }),
         bad + "entry 1 of list 1 has a non-text note"},
        {changed([](Json& l) { l[0]["entries"][2]["object_id"] = "M51"; }),
         bad + "list 1 holds the object M51 twice"},
        {changed([](Json& l) { l[1]["id"] = l[0]["id"]; }),
         "The backup holds two target lists with the id 1"},
    };
    // The safety copy path is taken once; it must never exist after any case, which shows that
    // validation runs before the copy is made.
    const fs::path safety = safety_copy_path(*db);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string before = db_fingerprint(*db);
        const fs::path p = db.dir / "case.zip";
        write_zip(p, {{"setup.json", c.doc.dump()}});
        try {
            apply_import_zip(*db, p, {}, folders);
            // Reaching this line means a malformed document was accepted.
            ADD_FAILURE() << "imported";
        } catch (const ImportRefused& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(db_fingerprint(*db), before);
        EXPECT_FALSE(fs::exists(safety));  // refused before the safety copy
    }
    // Missing and null optional members are fine.
    const Json sparse = changed([](Json& l) {
        // These lists carry no ids, so the store assigns them, and lists[1].id is read back
        // instead of being assumed.
        l = Json::parse(R"([{"name": "Bare"}, {"name": "N", "created_at": null,
            "entries": [{"object_id": "M1", "note": null}]}])");
    });
    write_zip(bundle, {{"setup.json", sparse.dump()}});
    apply_import_zip(*db, bundle, {}, folders);
    const auto lists = db->target_lists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].name, "Bare");
    const auto entries = db->target_list_entries(lists[1].id);
    ASSERT_EQ(entries.size(), 1u);
    // A null note is stored as empty text.
    EXPECT_EQ(entries[0].note, "");
}

}  // namespace
}  // namespace gw::test
