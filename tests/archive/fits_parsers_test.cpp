/*
 * Table tests for three header parsers: parse_date_obs reduces a date-time in ISO or slash form to
 * fixed YYYY-MM-DDTHH:MM:SS text, date_epoch turns a date into Unix seconds, and
 * extract_object_tokens pulls lowercase designations and words out of an object name. date_epoch
 * honours any offset in the text and otherwise uses the zone of the process. Each case goes in as
 * Json, so strings, numbers and null share one table. SCOPED_TRACE labels a failing case with its
 * dumped input.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "archive/fits_dates.h"
#include "archive/fits_tokens.h"
#include "support/pinned_zone.h"

namespace gw {
namespace {

using test::PinnedZone;

// Fraction and offset are dropped, not applied. Seconds default to 00 when absent. An ambiguous
// slash date such as 01/03/2024 is read month first, giving January 3, while 25/12/2023 can only
// be day first.
TEST(ParseDateObs, FixedFormFromIsoAndSlashForms) {
    struct Case {
        Json input;
        std::optional<std::string> expected;
    };
    // A bare date, a two-digit year, a slash date written year first, hours and minutes without a
    // colon, or any non-string Json all give no value.
    const std::vector<Case> cases = {
        {"2024-03-01T21:30:15.123", "2024-03-01T21:30:15"},
        {"2024-03-01 21:30", "2024-03-01T21:30:00"},
        {"2024-03-01T21:30:15Z", "2024-03-01T21:30:15"},
        {"2024-03-01T21:30:15+02:00", "2024-03-01T21:30:15"},
        {"2024-03-01T21:30:15.1234567", "2024-03-01T21:30:15"},
        {"  2024-03-01T21:30:15  ", "2024-03-01T21:30:15"},
        {"25/12/2023 22:00:00", "2023-12-25T22:00:00"},
        {"01/03/2024 21:30", "2024-01-03T21:30:00"},
        {"12/13/2024T01:02:03", "2024-12-13T01:02:03"},
        {"2024-02-30T01:00:00", "2024-02-30T01:00:00"},  // not range-checked here
        {"2024-13-01T01:00", "2024-13-01T01:00:00"},
        {"2024-03-01T21:30:1", "2024-03-01T21:30:00"},  // a broken second is not part of the match
        {"2024-03-01", std::nullopt},
        {"24-03-01T21:30", std::nullopt},
        {"2024/03/01 21:30", std::nullopt},
        {"25/12/23 22:00", std::nullopt},
        {"2024-03-01T2130", std::nullopt},
        {"2024-03-01.5T21:30", std::nullopt},
        {"", std::nullopt},
        {20240301, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.dump());
        EXPECT_EQ(parse_date_obs(c.input), c.expected);
    }
}

// Every expected value here is 2024-03-01T21:30:15 UTC, that is 1709328615 s: midnight is
// 1709251200 and 21:30:15 adds 77415. With +02:00, 23:30:15 maps to that instant, and with -05:30,
// 16:00:15 does too.
TEST(DateEpoch, OffsetsAreHonoured) {
    struct Case {
        Json input;
        std::optional<double> expected;
    };
    // Unlike parse_date_obs, date_epoch range-checks its fields: February 29 is accepted only in a
    // leap year, and hour 24, minute 60 and offset +24:00 are refused. It also rejects trailing
    // text and the slash form.
    const std::vector<Case> cases = {
        {"2024-03-01T21:30:15Z", 1709328615.0},
        {"2024-03-01T21:30:15+00:00", 1709328615.0},
        {"2024-03-01T23:30:15+02:00", 1709328615.0},
        {"2024-03-01T16:00:15-05:30", 1709328615.0},
        {"2024-03-01 21:30:15.25Z", 1709328615.25},
        {"2024-03-01T21:30Z", 1709328600.0},
        {"1970-01-01T00:00:00Z", 0.0},
        {"2024-02-29T00:00:00Z", 1709164800.0},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-02-30T01:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-03-32T00:00:00Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-03-01T21:60:00Z", std::nullopt},
        {"2024-03-01T21:30:15+24:00", std::nullopt},
        {"2024-03-01T21:30:15 garbage", std::nullopt},
        {"25/12/2023 22:00:00", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.dump());
        const auto got = date_epoch(c.input);
        // Presence is asserted first, so the dereferences below never touch an empty optional.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected);
        }
    }
}

TEST(DateEpoch, WithoutOffsetTheComputersZoneAppliesWithDaylightSaving) {
    // With the zone set to Europe/Berlin, January noon is CET (+1), which is 11:00 UTC or
    // 1705316400. July is CEST (+2), and a bare date means local midnight, 22:00 UTC the day
    // before, or 1719784800.
    PinnedZone zone("Europe/Berlin");
    struct Case {
        const char* text;
        double expected;
    };
    for (const Case& c : {Case{"2024-01-15T12:00:00", 1705316400.0},  // CET, 11:00 UTC
                          Case{"2024-07-01T12:00:00", 1719828000.0},  // CEST, 10:00 UTC
                          Case{"2024-07-01", 1719784800.0},           // midnight CEST
                          Case{"2024-07-01T12:00:00.5", 1719828000.5}}) {
        SCOPED_TRACE(c.text);
        const auto got = date_epoch(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_DOUBLE_EQ(*got, c.expected);
    }
    // An impossible day is refused on the local-zone path as well as on the offset path.
    EXPECT_EQ(date_epoch("2024-02-30T01:00:00"), std::nullopt);
}

// Each result keeps first-seen order without repeats. A prefix and its number join without spaces
// or underscores (NGC 7000 gives ngc7000). Neighbouring plain words also yield their two- and
// three-word joins. Frame words such as Light, Flat or Luminance, a number after Messier, and bare
// punctuation give nothing.
TEST(ExtractObjectTokens, DesignationsWordsAndJoinedWords) {
    struct Case {
        Json input;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"M31", {"m31"}},
        {"NGC 7000", {"ngc7000"}},
        {"Sh2-155", {"sh2-155"}},
        {"M 42", {"m42"}},
        {"Flat_001", {"flat001"}},
        {"NGC 6960 6992", {"ngc69606992"}},
        {"IC 1396 Elephant Trunk", {"ic1396", "elephant", "trunk", "elephanttrunk"}},
        {"Rosette Nebula Core",
         {"rosette", "nebula", "core", "rosettenebula", "nebulacore", "rosettenebulacore"}},
        {"M31_Light_300s_001", {"m31"}},
        {"Light_NGC7000_300.0s_Bin1_HaOIII", {"ngc7000_300", "bin1", "haoiii"}},
        {"Messier 101", {"messier"}},
        {"M31 and M31", {"m31"}},
        {"NGC 7000, M31", {"ngc7000", "m31"}},
        {"NGC123456", {}},           // six digits: no designation
        {"Abcdefg12", {"abcdefg"}},  // seven letters: no designation, but a word
        {"ngc 7000 123456", {"ngc7000"}},
        {"ngc 7000-12a", {"ngc7000"}},
        {"Light Dark Flat Bias Master Luminance", {}},
        {"--- ___ ...", {}},
        {"", {}},
        {nullptr, {}},
        {31, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.dump());
        EXPECT_EQ(extract_object_tokens(c.input), c.expected);
    }
}

}  // namespace
}  // namespace gw
