/*
 * Tests the site, rig and panorama records: inserts that return ids, updates, and the typed values
 * read back. It also checks how deleting a site or rig moves or clears the active pointer kept in
 * settings. Panoramas use a text id, are listed newest first, and accept changes to a fixed set of
 * fields only.
 */
#include <gtest/gtest.h>

#include "store/database.h"
#include "support/test_db.h"

namespace gw {
namespace {

using test::TestDb;

TEST(Sites, RecordsAndUpdate) {
    TestDb t;
    // add_site returns the new row id, starting at 1.
    EXPECT_EQ(t->add_site("Hill", 48, 11.5, 0), 1);
    EXPECT_EQ(t->add_site("Coast", -33.9, 18.4, 12), 2);
    // The two trailing arguments are optional, and a site added without them reads back
    // std::nullopt in both.
    t->update_site(1, "Top", 47.5, 11.0, 900, "Europe/Vienna", "p1");
    t->update_site(99, "Nowhere", 0, 0, 0);  // no error, no change
    const auto sites = t->sites();
    EXPECT_EQ(sites,
              (std::vector<Site>{{1, "Top", 47.5, 11.0, 900, "Europe/Vienna", "p1"},
                                 {2, "Coast", -33.9, 18.4, 12, std::nullopt, std::nullopt}}));
    // Number columns read back as SQLite holds them: a whole latitude stays real, elev whole.
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(dump_compact(Json::array({sites[0].lat, sites[0].lon, sites[0].elev})),
              "[47.5,11.0,900]");
}

TEST(Sites, DeletingTheActiveSiteMovesThePointerToTheLowestRemainingId) {
    TestDb t;
    // The three sites get ids 1, 2 and 3.
    for (const char* name : {"a", "b", "c"}) t->add_site(name, 1, 2, 0);
    t->set_setting("active_site_id", 2);

    t->delete_site(3);  // not the active one
    EXPECT_EQ(t->setting("active_site_id"), 2);
    t->add_site("d", 1, 2, 0);  // id 4: ids are never reused

    struct Step {
        long long deleted;
        Json active_after;
    };
    // Deleting active site 2 moves the pointer to the lowest remaining id, 1. Deleting 1 then
    // leaves only 4, so the pointer moves there. Deleting 4 leaves no site, and the key is stored
    // as null rather than removed, since the "absent" default does not come back.
    for (const Step& s : std::vector<Step>{{2, 1}, {1, 4}, {4, nullptr}}) {
        t->delete_site(s.deleted);
        EXPECT_EQ(t->setting("active_site_id", "absent"), s.active_after) << s.deleted;
    }
}

TEST(Sites, PointerStoredAsARealNumberStillMatches) {
    TestDb t;
    t->add_site("a", 1, 2, 0);
    t->add_site("b", 1, 2, 0);
    // A pointer stored as 2.0 still matches site 2, so deleting that site moves the pointer to 1.
    t->set_setting("active_site_id", 2.0);
    t->delete_site(2);
    EXPECT_EQ(t->setting("active_site_id"), 1);
    t->set_setting("active_site_id", "1");  // text is not a number: left alone
    t->delete_site(1);
    EXPECT_EQ(t->setting("active_site_id"), "1");
}

TEST(Rigs, DeletingTheActiveRigClearsThePointerWithoutChoosingAnother) {
    TestDb t;
    // add_rig takes a name, focal length, sensor width and height, and both fields of view. An
    // omitted last value reads back as std::nullopt.
    EXPECT_EQ(t->add_rig("Refractor", 400, 23.5, 15.6, 201.9, 134.1), 1);
    EXPECT_EQ(t->add_rig("SCT", 2000, 23.5, 15.6, 40.4, 26.8, 3.76), 2);
    const auto rigs = t->rigs();
    EXPECT_EQ(rigs,
              (std::vector<Rig>{{1, "Refractor", 400.0, 23.5, 15.6, 201.9, 134.1, std::nullopt},
                                {2, "SCT", 2000.0, 23.5, 15.6, 40.4, 26.8, 3.76}}));
    ASSERT_EQ(rigs.size(), 2u);
    // The focal length reads back as a real even though 2000 was passed as a whole number.
    EXPECT_EQ(dump_compact(rigs[1].focal_mm), "2000.0");
    t->set_setting("active_rig_id", 1);
    t->delete_rig(2);
    // Deleting a rig that is not active leaves the pointer as it was.
    EXPECT_EQ(t->setting("active_rig_id"), 1);
    t->delete_rig(1);
    // Deleting the active rig stores null in active_rig_id rather than removing the key.
    EXPECT_EQ(t->setting("active_rig_id", "absent"), nullptr);
    EXPECT_TRUE(t->rigs().empty());
}

TEST(Panoramas, NewPanoramaTakesTheDefaults) {
    TestDb t;
    // add_panorama returns the id it was given. The new row takes the column defaults: offset and
    // bottom altitude 0, top altitude 60, three empty arrays, active 1, paint mode "obstacle" and
    // fov 360.
    EXPECT_EQ(t->add_panorama("abc", "Garden", "abc.jpg"), "abc");
    const Panorama p = *t->get_panorama("abc");
    EXPECT_EQ(p, (Panorama{"abc", "Garden", "abc.jpg", 0.0, 0.0, 60.0, Json::array(), Json::array(),
                           Json::array(), 1, "obstacle", 360.0}));
    // The defaults of the REAL columns read back real.
    EXPECT_EQ(dump_compact(Json::array({p.az_offset, p.alt_bottom, p.alt_top, p.fov})),
              "[0.0,0.0,60.0,360.0]");
    // Ids are case-sensitive, and adding an id that already exists throws DatabaseError.
    EXPECT_FALSE(t->get_panorama("ABC"));
    EXPECT_THROW(t->add_panorama("abc", "Again", "x.jpg"), DatabaseError);
}

TEST(Panoramas, NewestFirstAndTheNewestFlaggedIsActive) {
    TestDb t;
    for (const char* id : {"A", "B", "C"}) t->add_panorama(id, id, std::string(id) + ".jpg");
    t->update_panorama("C", {{"active", false}});
    // panoramas lists rows in reverse order of insertion, and false stored in active clears the
    // flag on C.
    const auto list = t->panoramas();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "C");
    EXPECT_EQ(list[1].id, "B");
    EXPECT_EQ(list[2].id, "A");
    EXPECT_EQ(t->active_panorama()->id, "B");  // A and B are both flagged

    // 0 and empty text also count as not active, so no flagged panorama remains and
    // active_panorama is empty.
    t->update_panorama("A", {{"active", 0}});
    t->update_panorama("B", {{"active", ""}});
    EXPECT_FALSE(t->active_panorama());
}

TEST(Panoramas, UpdateTakesOnlyTheAcceptedNames) {
    TestDb t;
    t->add_panorama("p", "Garden", "p.jpg");
    const Json strokes = Json::parse(R"([{"x": 1, "mode": "paint"}, {"x": 2, "label": "Bäume"}])");
    // The fields mix accepted names with id and an unknown key. update_panorama writes only the
    // accepted ones, so the row keeps id p and unknown is ignored.
    Json fields = Json::object();
    fields["id"] = "hijack";
    fields["strokes"] = strokes;
    fields["profile_top"] = Json::array({90, 89.5});
    fields["active"] = "yes";
    fields["alt_top"] = 45;
    fields["paint_mode"] = "sky";
    fields["unknown"] = 1;
    t->update_panorama("p", fields);

    EXPECT_FALSE(t->get_panorama("hijack"));
    const Panorama p = *t->get_panorama("p");
    EXPECT_EQ(p.strokes, strokes);
    EXPECT_EQ(p.profile_top, Json::parse("[90, 89.5]"));
    // The text "yes" stored in active reads back as 1.
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(p.alt_top, 45.0);
    EXPECT_EQ(p.paint_mode, "sky");
    EXPECT_EQ(t->query_one("SELECT strokes FROM panoramas")["strokes"],
              R"([{"x": 1, "mode": "paint"}, {"x": 2, "label": "B\u00e4ume"}])");

    // If no accepted field is left, or the id does not exist, the update changes nothing and does
    // not throw.
    t->update_panorama("p", {{"id", "other"}});  // nothing left: no change
    t->update_panorama("missing", {{"name", "x"}});
    EXPECT_EQ(t->panoramas().size(), 1u);
    t->delete_panorama("p");
    EXPECT_TRUE(t->panoramas().empty());
}

}  // namespace
}  // namespace gw
