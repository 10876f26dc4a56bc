#include <gtest/gtest.h>

#include "backup/backup.h"
#include "backup_fixture.h"
#include "support/test_db.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

Json goals_of(Database& db) {
    Json out = Json::array();
    for (const Goal& g : db.goals()) out.push_back({g.object_id, g.filter, g.hours});
    return out;
}

// Goals and rejected frames go out with the setup and come back; the trash stays behind.
TEST(GoalsBundle, GoalsAndRejectedFramesRoundTripAndOlderBundlesImportAsBefore) {
    TestDb source;
    populate(*source, source.dir / "panos", source.dir / "archive");
    source->set_goal("M31", "Ha", 4.5);
    source->set_goal("u_abc", "?", 1.0);
    const long long deleted = source->images().at(0)["id"].get<long long>();
    const long long entry = source->open_trash_entry({deleted}, "frames");
    ASSERT_NE(entry, 0);
    source->close_trash_entry(entry);
    const long long rejected = source->images().at(0)["id"].get<long long>();
    source->set_rejected({rejected}, true);
    const fs::path bundle = source.dir / "bundle.zip";
    export_zip_to(*source, bundle, SetupFolders{source.dir / "panos"});
    const Json doc = Json::parse(member_text(bundle, "setup.json"));
    EXPECT_EQ(doc["rejected_images"], Json::array({rejected}));

    TestDb db;
    db->set_setting("image_dir", (db.dir / "archive").string());
    db->set_goal("M1", "L", 2.0);
    const Json summary = apply_import_zip(*db, bundle, {}, SetupFolders{db.dir / "panos"});
    EXPECT_EQ(summary["goals"], 2);
    EXPECT_EQ(goals_of(*db), goals_of(*source));
    EXPECT_EQ(db->rejected_image_ids(), std::vector<long long>{rejected});
    EXPECT_TRUE(db->trash_entries().empty());

    // A bundle of an earlier release: no goals (replaced by none, like every table), no
    // rejected frames.
    Json older = doc;
    older.erase("goals");
    older.erase("rejected_images");
    older["rigs"][0]["unknown_member"] = 1;
    const fs::path old_zip = db.dir / "older.zip";
    write_zip(old_zip, {{"setup.json", older.dump()}});
    apply_import_zip(*db, old_zip, {}, SetupFolders{db.dir / "panos"});
    EXPECT_TRUE(db->goals().empty());
    EXPECT_TRUE(db->rejected_image_ids().empty());

    // Goals that are no goals are passed over; the rest of the setup comes in.
    Json odd = doc;
    odd["goals"] = Json::array({Json{{"object_id", "M31"}, {"filter", "L"}, {"hours", -3}},
                                Json{{"object_id", 5}, {"filter", "L"}, {"hours", 1}}, "text",
                                Json{{"object_id", "M33"}, {"hours", 2}}});
    const fs::path odd_zip = db.dir / "odd.zip";
    write_zip(odd_zip, {{"setup.json", odd.dump()}});
    apply_import_zip(*db, odd_zip, {}, SetupFolders{db.dir / "panos"});
    EXPECT_EQ(goals_of(*db), Json::array({Json::array({"M33", "?", 2.0})}));
}

}  // namespace
}  // namespace gw::test
