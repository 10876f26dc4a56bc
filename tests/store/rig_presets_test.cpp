/*
 * Tests the built-in rig presets. It checks the field of view derived from focal length and sensor
 * size, the picker list, and lookup by name. It also checks the one-time removal of rigs that copy
 * a preset, which is guarded by the SEEDED_FLAG and CLEANED_FLAG settings.
 */
#include "store/rig_presets.h"

#include <gtest/gtest.h>

#include "store/database.h"
#include "support/test_db.h"

namespace gw {
namespace {

using test::TestDb;

TEST(RigPresets, FieldOfViewRoundsTheExactValue) {
    struct Case {
        double focal, sensor, fov;
    };
    // fov_arcmin rounds its result to one decimal, which is why each expected value has a single
    // decimal place.
    for (const auto& c : std::vector<Case>{{250.0, 5.57, 76.6},
                                           {250.0, 3.13, 43.0},
                                           {400, 23.5, 201.9},
                                           {400, 15.6, 134.1},
                                           {1000, 36, 123.7}})
        EXPECT_EQ(fov_arcmin(c.focal, c.sensor), c.fov) << c.focal << " " << c.sensor;
    // A zero focal length has no field of view and raises std::domain_error.
    EXPECT_THROW(fov_arcmin(0, 5), std::domain_error);
}

TEST(RigPresets, PickerList) {
    const Json list = presets_payload();
    // presets_payload lists six presets in a fixed order. Each has a name, focal length, sensor
    // width and height, and both fields of view, with whole numbers written as reals such as 250.0
    // and 43.0.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(dump_compact(list[0]),
              R"({"name":"ZWO Seestar S50","focal_mm":250.0,"sensor_w":5.57,"sensor_h":3.13,)"
              R"("fov_w":76.6,"fov_h":43.0})");
    const std::vector<std::tuple<std::string, double, double>> fov = {
        {"ZWO Seestar S50", 76.6, 43.0},       {"ZWO Seestar S30", 127.6, 71.7},
        {"ZWO Seestar S30 Pro", 255.2, 143.4}, {"DwarfLab DWARF 3", 176.0, 99.0},
        {"DwarfLab DWARF mini", 127.6, 71.7},  {"DwarfLab DWARF II", 192.5, 109.3}};
    for (std::size_t i = 0; i < fov.size(); ++i) {
        EXPECT_EQ(list[i]["name"], std::get<0>(fov[i]));
        EXPECT_EQ(list[i]["fov_w"], std::get<1>(fov[i]));
        EXPECT_EQ(list[i]["fov_h"], std::get<2>(fov[i]));
    }
}

TEST(RigPresets, FindByNameTrimsAndFoldsCase) {
    // preset_by_name trims surrounding whitespace, tabs included, and ignores case. It needs the
    // whole name: a prefix finds nothing, and so does a null argument.
    EXPECT_EQ(preset_by_name("  zwo seestar s30 pro\t")->focal_mm, 150.0);
    EXPECT_EQ(preset_by_name("ZWO Seestar S30 Pro")->sensor_w, 11.14);
    EXPECT_FALSE(preset_by_name("ZWO Seestar"));
    EXPECT_FALSE(preset_by_name(nullptr));
}

TEST(RigPresets, CleanUpRemovesOnlyExactCopiesAndRunsOnce) {
    TestDb t;
    // remove_seeded_once deletes anything only when SEEDED_FLAG is set. A rig goes when its
    // trimmed, case-folded name, its focal length and both sensor sizes equal a preset's, so of
    // these three only the first matches.
    t->set_setting(SEEDED_FLAG, true);
    t->add_rig("zwo seestar s50 ", 250, 5.57, 3.13, 1, 1);  // a copy (fields of view not compared)
    t->add_rig("ZWO Seestar S50", 250, 5.6, 3.13, 76.6, 43);  // changed by the user
    t->add_rig("My Seestar", 250, 5.57, 3.13, 76.6, 43);      // renamed
    t->set_setting("active_rig_id", 1);

    // The call returns how many rigs it removed and sets CLEANED_FLAG. Because the active rig was
    // removed, active_rig_id is cleared as well.
    EXPECT_EQ(remove_seeded_once(*t), 1);
    EXPECT_EQ(t->setting(CLEANED_FLAG), 1);
    EXPECT_EQ(t->setting("active_rig_id", "absent"), nullptr);
    ASSERT_EQ(t->rigs().size(), 2u);
    EXPECT_EQ(t->rigs()[0].id, 2);

    t->add_rig("ZWO Seestar S30", 150, 5.57, 3.13, 127.6, 71.7);
    // Once CLEANED_FLAG is set, a second call removes nothing, even an exact copy added
    // afterwards.
    EXPECT_EQ(remove_seeded_once(*t), 0);
    EXPECT_EQ(t->rigs().size(), 3u);
}

TEST(RigPresets, WithoutTheSeededFlagNoRigGoes) {
    TestDb t;
    t->add_rig("ZWO Seestar S50", 250, 5.57, 3.13, 76.6, 43);
    // Without SEEDED_FLAG nothing is removed, yet CLEANED_FLAG is still set.
    EXPECT_EQ(remove_seeded_once(*t), 0);
    EXPECT_EQ(t->rigs().size(), 1u);
    EXPECT_EQ(t->setting(CLEANED_FLAG), 1);
}

}  // namespace
}  // namespace gw
