/*
 * Checks header_facts, which reads calibration facts from FITS bytes built in memory, and
 * group_calibration, which sorts calibration frames into groups of interchangeable frames. The
 * tests check each group's type, ids, night, temperature, filter and total bytes.
 */
#include <gtest/gtest.h>

#include "archive/calibration.h"
#include "archive/fits_header.h"
#include "archive/frame_facts.h"
#include "support/fits_writer.h"

namespace gw {
namespace {

using test::fits_card;
using test::fits_quote;

// Each key and value becomes a card in the header of a 3 by 2, 16-bit image holding the values 1
// to 6. That is why width and height come out as 3 and 2. type is the frame type header_facts is
// given.
HeaderFacts facts_of(const std::vector<std::pair<std::string, std::string>>& cards,
                     const std::string& type = "dark") {
    std::vector<std::string> records;
    for (const auto& [k, v] : cards) records.push_back(fits_card(k, v));
    return header_facts(read_fits_header(test::fits_image(16, {3, 2}, {1, 2, 3, 4, 5, 6}, records)),
                        type);
}

TEST(FrameFacts, ReadsSaneValuesAndDropsHostileOnes) {
    const HeaderFacts f = facts_of({{"GAIN", "120"},
                                    {"OFFSET", "30"},
                                    {"CCD-TEMP", "-9.8"},
                                    {"SET-TEMP", "-10"},
                                    {"XBINNING", "2"},
                                    {"YBINNING", "2"}});
    EXPECT_EQ(f.gain, 120);
    EXPECT_EQ(f.offset, 30);
    EXPECT_DOUBLE_EQ(*f.ccd_temp, -9.8);
    EXPECT_EQ(f.set_temp, -10);
    EXPECT_EQ(f.xbin, 2);
    EXPECT_EQ(f.ybin, 2);
    EXPECT_EQ(f.width, 3);
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.calib_type, "dark");

    // Text, absurd numbers and fractions where whole numbers belong are no value.
    const HeaderFacts bad = facts_of({{"GAIN", fits_quote("high")},
                                      {"OFFSET", "1E300"},
                                      {"CCD-TEMP", "-300"},
                                      {"SET-TEMP", fits_quote("-10")},
                                      {"XBINNING", "1.5"},
                                      {"YBINNING", "1000"}},
                                     "light");
    // Every bad card leaves its field absent instead of giving a clipped or converted value.
    EXPECT_FALSE(bad.gain || bad.offset || bad.ccd_temp || bad.set_temp || bad.xbin || bad.ybin);
    // A light frame carries no calibration type.
    EXPECT_FALSE(bad.calib_type);

    // With the default type dark, each spelling of a dark taken for flats gives dark-flat.
    for (const char* spelling : {"Dark Flat", "DARKFLAT", "FlatDark", "flat-dark frame"})
        EXPECT_EQ(facts_of({{"IMAGETYP", fits_quote(spelling)}}).calib_type, "dark-flat")
            << spelling;
    EXPECT_EQ(facts_of({{"IMAGETYP", fits_quote("Flat Field")}}, "flat").calib_type, "flat");
    // Without an IMAGETYP card, the calibration type follows the given frame type.
    EXPECT_EQ(facts_of({}, "bias").calib_type, "bias");
}

// Gain 120 and offset 30 are the same for every frame, so they never split a group. file_size 100
// makes a group's bytes equal to 100 times its frame count.
CalibrationFrame calib(long long id, const std::string& type, std::optional<double> exposure,
                       std::optional<std::string> date, std::optional<double> set_temp = -10,
                       std::optional<std::string> filter = std::nullopt) {
    CalibrationFrame f;
    f.id = id;
    f.file = "f" + std::to_string(id);
    f.calib_type = type;
    f.exposure = exposure;
    f.date_obs = std::move(date);
    f.set_temp = set_temp;
    f.filter = std::move(filter);
    f.gain = 120;
    f.offset = 30;
    f.file_size = 100;
    return f;
}

TEST(Calibration, GroupsInterchangeableFramesInTypeOrder) {
    // Frames 1 and 2 differ only in filter, so they part. Frame 6 parts from frame 3 by exposure.
    // Frame 10 parts from the -10 darks by its set point. Frame 4 at 02:00 on the 11th joins the
    // night of the 10th, while frame 5 at 13:00 does not.
    std::vector<CalibrationFrame> frames{
        calib(1, "flat", 2, "2024-01-10T18:00:00", -10, "Ha"),
        calib(2, "flat", 2, "2024-01-10T18:01:00", -10, "OIII"),
        calib(3, "dark", 300, "2024-01-10T23:00:00"),
        calib(4, "dark", 300, "2024-01-11T02:00:00"),  // after midnight: the same night
        calib(5, "dark", 300, "2024-01-11T13:00:00"),  // the next evening
        calib(6, "dark", 120, "2024-01-10T23:00:00"),
        calib(7, "bias", 0, std::nullopt),
        calib(8, "dark-flat", 2, "2024-01-10T18:05:00", -10, "Ha"),
        calib(9, "dark", 300, "2024-01-10T23:10:00", std::nullopt),  // measured temperature only
    };
    // frames[8] is frame 9, which has no set point, only this measured temperature.
    frames[8].ccd_temp = -9.6;
    frames.push_back(calib(10, "dark", 300, "2024-01-10T23:20:00", -20));
    // Darks have no filter: a filter written into a dark's header does not split the group.
    frames.push_back(calib(11, "dark", 300, "2024-01-10T23:30:00", -10, "L"));

    const auto groups = group_calibration(frames);
    std::vector<std::pair<std::string, std::vector<long long>>> got;
    for (const auto& g : groups) got.emplace_back(g.type, g.ids);
    // Types come in the order bias, dark, dark-flat, flat. Among the darks, the 120 s group comes
    // first and the -20 group precedes the -10 groups.
    const std::vector<std::pair<std::string, std::vector<long long>>> expected{
        {"bias", {7}}, {"dark", {6}},      {"dark", {10}}, {"dark", {3, 4, 9, 11}},
        {"dark", {5}}, {"dark-flat", {8}}, {"flat", {1}},  {"flat", {2}},
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(groups[3].night, "2024-01-10");
    EXPECT_EQ(groups[3].temperature, -10);  // -9.6 measured rounds to the set point's group
    // Four frames of 100 bytes each give 400.
    EXPECT_EQ(groups[3].bytes, 400);
    // The bias has no date, so its group has no night.
    EXPECT_EQ(groups[0].night, std::nullopt);
    // groups[6] is frame 1, the Ha flat.
    EXPECT_EQ(groups[6].filter, "Ha");
}

}  // namespace
}  // namespace gw
