#include <gtest/gtest.h>

#include "store/database.h"
#include "support/test_db.h"

namespace gw {
namespace {

using test::TestDb;

TEST(Sites, RecordsAndUpdate) {
    TestDb t;
    EXPECT_EQ(t->add_site("Hill", 48, 11.5, 0), 1);
    EXPECT_EQ(t->add_site("Coast", -33.9, 18.4, 12), 2);
    t->update_site(1, "Top", 47.5, 11.0, 900, "Europe/Vienna", "p1");
    t->update_site(99, "Nowhere", 0, 0, 0);  // no error, no change
    EXPECT_EQ(dump_compact(t->sites()),
              R"([{"id":1,"name":"Top","lat":47.5,"lon":11.0,"elev":900,)"
              R"("timezone":"Europe/Vienna","pano_id":"p1"},)"
              R"({"id":2,"name":"Coast","lat":-33.9,"lon":18.4,"elev":12,)"
              R"("timezone":null,"pano_id":null}])");
}

TEST(Sites, DeletingTheActiveSiteMovesThePointerToTheLowestRemainingId) {
    TestDb t;
    for (const char* name : {"a", "b", "c"}) t->add_site(name, 1, 2, 0);
    t->set_setting("active_site_id", 2);

    t->delete_site(3);  // not the active one
    EXPECT_EQ(t->setting("active_site_id"), 2);
    t->add_site("d", 1, 2, 0);  // id 4: ids are never reused

    struct Step {
        long long deleted;
        Json active_after;
    };
    for (const Step& s : std::vector<Step>{{2, 1}, {1, 4}, {4, nullptr}}) {
        t->delete_site(s.deleted);
        EXPECT_EQ(t->setting("active_site_id", "absent"), s.active_after) << s.deleted;
    }
}

TEST(Sites, PointerStoredAsARealNumberStillMatches) {
    TestDb t;
    t->add_site("a", 1, 2, 0);
    t->add_site("b", 1, 2, 0);
    t->set_setting("active_site_id", 2.0);
    t->delete_site(2);
    EXPECT_EQ(t->setting("active_site_id"), 1);
    t->set_setting("active_site_id", "1");  // text is not a number: left alone
    t->delete_site(1);
    EXPECT_EQ(t->setting("active_site_id"), "1");
}

TEST(Rigs, DeletingTheActiveRigClearsThePointerWithoutChoosingAnother) {
    TestDb t;
    EXPECT_EQ(t->add_rig("Refractor", 400, 23.5, 15.6, 201.9, 134.1), 1);
    EXPECT_EQ(t->add_rig("SCT", 2000, 23.5, 15.6, 40.4, 26.8, 3.76), 2);
    EXPECT_EQ(dump_compact(t->rigs()),
              R"([{"id":1,"name":"Refractor","focal_mm":400.0,"sensor_w":23.5,"sensor_h":15.6,)"
              R"("fov_w":201.9,"fov_h":134.1,"pixel_um":null},)"
              R"({"id":2,"name":"SCT","focal_mm":2000.0,"sensor_w":23.5,"sensor_h":15.6,)"
              R"("fov_w":40.4,"fov_h":26.8,"pixel_um":3.76}])");
    t->set_setting("active_rig_id", 1);
    t->delete_rig(2);
    EXPECT_EQ(t->setting("active_rig_id"), 1);
    t->delete_rig(1);
    EXPECT_EQ(t->setting("active_rig_id", "absent"), nullptr);
    EXPECT_EQ(t->rigs(), Json::array());
}

TEST(Panoramas, NewPanoramaTakesTheDefaults) {
    TestDb t;
    EXPECT_EQ(t->add_panorama("abc", "Garden", "abc.jpg"), "abc");
    EXPECT_EQ(
        dump_compact(*t->get_panorama("abc")),
        R"({"id":"abc","name":"Garden","file":"abc.jpg","az_offset":0.0,"alt_bottom":0.0,"alt_top":60.0,)"
        R"("strokes":[],"profile":[],"profile_top":[],"active":1,"paint_mode":"obstacle","fov":360.0})");
    EXPECT_FALSE(t->get_panorama("ABC"));
    EXPECT_THROW(t->add_panorama("abc", "Again", "x.jpg"), DatabaseError);
}

TEST(Panoramas, NewestFirstAndTheNewestFlaggedIsActive) {
    TestDb t;
    for (const char* id : {"A", "B", "C"}) t->add_panorama(id, id, std::string(id) + ".jpg");
    t->update_panorama("C", {{"active", false}});
    const Json list = t->panoramas();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], "C");
    EXPECT_EQ(list[1]["id"], "B");
    EXPECT_EQ(list[2]["id"], "A");
    EXPECT_EQ((*t->active_panorama())["id"], "B");  // A and B are both flagged

    t->update_panorama("A", {{"active", 0}});
    t->update_panorama("B", {{"active", ""}});
    EXPECT_FALSE(t->active_panorama());
}

TEST(Panoramas, UpdateTakesOnlyTheAcceptedNames) {
    TestDb t;
    t->add_panorama("p", "Garden", "p.jpg");
    const Json strokes = Json::parse(R"([{"x": 1, "mode": "paint"}, {"x": 2, "label": "Bäume"}])");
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
    const Json p = *t->get_panorama("p");
    EXPECT_EQ(p["strokes"], strokes);
    EXPECT_EQ(p["profile_top"], Json::parse("[90, 89.5]"));
    EXPECT_EQ(p["active"], 1);
    EXPECT_EQ(p["alt_top"], 45.0);
    EXPECT_EQ(p["paint_mode"], "sky");
    EXPECT_EQ(t->query_one("SELECT strokes FROM panoramas")["strokes"],
              R"([{"x": 1, "mode": "paint"}, {"x": 2, "label": "B\u00e4ume"}])");

    t->update_panorama("p", {{"id", "other"}});  // nothing left: no change
    t->update_panorama("missing", {{"name", "x"}});
    EXPECT_EQ(t->panoramas().size(), 1u);
    t->delete_panorama("p");
    EXPECT_EQ(t->panoramas(), Json::array());
}

}  // namespace
}  // namespace gw
