/*
 * Tests parse_advanced_csv and csv_adv_count on semicolon-separated catalogue lines that must have
 * exactly 15 fields. A kept row holds every field as text, plus ra_hours, dec_deg and vmag
 * converted to numbers. A line with the wrong field count, or with a number that is unparsable or
 * infinite, is dropped by the parser but still counted as a data line. Lines starting with # and
 * blank lines are neither kept nor counted. Both LF and CRLF endings are accepted, and the last
 * line needs no break.
 */
#include "store/advanced_csv.h"

#include <gtest/gtest.h>

namespace gw {
namespace {

const std::string GOOD =
    "ngc7000;North America Nebula;;NGC 7000;;nebula;20.98;44.33;4.0;120x100;Cyg;;"
    "North America Nebula;Emission nebula.;ngc 7000 | north america nebula";

TEST(AdvancedCsv, KeepsFieldsVerbatimAndConvertsTheThreeNumbers) {
    const auto rows = parse_advanced_csv(GOOD + "\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fields[0], "ngc7000");
    EXPECT_EQ(rows[0].fields[2], "");  // empty text, not null
    EXPECT_EQ(rows[0].fields[14], "ngc 7000 | north america nebula");
    EXPECT_EQ(rows[0].ra_hours, 20.98);
    EXPECT_EQ(rows[0].dec_deg, 44.33);
    EXPECT_EQ(rows[0].vmag, 4.0);
}

TEST(AdvancedCsv, LinesThatAreSkipped) {
    struct Case {
        const char* what;
        std::string line;
        bool kept;
        bool counted = true;  // a data line by the count, usable or not
    };
    const std::vector<Case> cases = {
        {"14 fields", "ic1;A;;IC 1;;galaxy;0.1;27.7;13.0;1;Peg;;;blurb", false},
        {"16 fields", "ic1;A;;IC 1;;galaxy;0.1;27.7;13.0;1;Peg;;;blurb;ic 1;extra", false},
        {"ra not a number", "ic1;A;;IC 1;;galaxy;0h06m;27.7;13.0;1;Peg;;;blurb;ic 1", false},
        {"dec not a number", "ic1;A;;IC 1;;galaxy;0.1;north;13.0;1;Peg;;;blurb;ic 1", false},
        {"vmag infinite", "ic1;A;;IC 1;;galaxy;0.1;27.7;inf;1;Peg;;;blurb;ic 1", false},
        {"comment",
         "#id;primary_name;messier;ngcic;other;otype;ra_hours;dec_deg;vmag;size_am;c;d;w;b;s",
         false, false},
        {"blank", "   ", false, false},
        {"empty numbers", "ic1;A;;IC 1;;galaxy;;;;1;Peg;;;blurb;ic 1", true},
        {"trailing empty field", "ic1;A;;IC 1;;galaxy;0.1;27.7;13.0;1;Peg;;;blurb;", true},
    };
    for (const auto& c : cases) {
        // A newline is appended to every case so that each one tests the line's content alone; the
        // missing final break is tested separately below.
        EXPECT_EQ(parse_advanced_csv(c.line + "\n").size(), c.kept ? 1u : 0u) << c.what;
        EXPECT_EQ(csv_adv_count(c.line + "\n"), c.counted ? 1u : 0u) << c.what;
    }
    // This line has no trailing newline and all three number fields are empty, yet it is still
    // kept.
    const auto empty = parse_advanced_csv("ic1;A;;IC 1;;galaxy;;;;1;Peg;;;blurb;ic 1");
    ASSERT_EQ(empty.size(), 1u);
    // Each of the three empty numbers converts to false, so an empty field yields no value rather
    // than an error.
    EXPECT_FALSE(empty[0].ra_hours || empty[0].dec_deg || empty[0].vmag);
}

TEST(AdvancedCsv, CrLfEndingsAndAMissingFinalBreak) {
    // A comment line, a blank CRLF line between the two rows, and no break after the last row: two
    // rows result, and the count agrees.
    const std::string text = "# heading\r\n" + GOOD + "\r\n\r\n" + GOOD;
    const auto rows = parse_advanced_csv(text);
    ASSERT_EQ(rows.size(), 2u);
    // The last field would end in a carriage return if the CR of CRLF were kept, so this
    // comparison shows it was stripped.
    EXPECT_EQ(rows[0].fields[14], "ngc 7000 | north america nebula");
    EXPECT_EQ(rows[1].fields[14], rows[0].fields[14]);
    EXPECT_EQ(csv_adv_count(text), 2u);
}

}  // namespace
}  // namespace gw
