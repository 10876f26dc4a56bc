/*
 * Checks that parse_ra_hours and parse_dec_deg read text and JSON numbers into hours and degrees.
 * A value must be present exactly when one is expected, and then within 1e-12.
 */
#include "archive/fits_coords.h"

#include <gtest/gtest.h>

#include <optional>

namespace gw {
namespace {

struct CoordCase {
    Json input;
    std::optional<double> expected;
};

// SCOPED_TRACE shows the input in any failure. A failed ASSERT_EQ returns from this function, so
// the cases after it are not checked.
void expect_cases(const std::vector<CoordCase>& cases,
                  std::optional<double> (*parse)(const Json&)) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.dump());
        const auto got = parse(c.input);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-12);
        }
    }
}

TEST(ParseRaHours, ReadsTheUsualForms) {
    expect_cases(
        {
            {"10.6847", 10.6847},
            {"12,5", 12.5},
            {"00 42 44.3", 0 + 42 / 60.0 + 44.3 / 3600},
            {"5h 34.5m", 5.575},
            {"05:34:31.9", 5 + 34 / 60.0 + 31.9 / 3600},
            {"12H30M", std::nullopt},
            {"  5h34m12s  ", 5 + 34 / 60.0 + 12 / 3600.0},
            {"\u00a010.5\u3000", 10.5},              // every Unicode blank is trimmed
            {"1 2 3 4", 1 + 2 / 60.0 + 3 / 3600.0},  // pieces after the third count for nothing
            {"1 2 3 x", std::nullopt},
            {"-0 30 0", 0.5},  // the sign of the first piece stays with it
            {"300.", 300.0},
            {"", std::nullopt},
            {"::", std::nullopt},
            {"inf", std::nullopt},
            {"nan", std::nullopt},
            {"1e999", std::nullopt},
            {"12 inf", std::nullopt},
        },
        parse_ra_hours);
}

// A JSON number is taken as hours as it stands, even beyond 24 or below 0. Null and booleans give
// no value.
TEST(ParseRaHours, NumbersAreHoursWithoutConversion) {
    expect_cases(
        {
            {314.75, 314.75},
            {10.6847, 10.6847},
            {300, 300.0},
            {-2, -2.0},
            {nullptr, std::nullopt},
            {true, std::nullopt},
        },
        parse_ra_hours);
}

TEST(ParseDecDeg, ReadsTheUsualForms) {
    expect_cases(
        {
            {"-5.391", -5.391},
            {"+41 16 09", 41 + 16 / 60.0 + 9 / 3600.0},
            {"-05°23'28\"", -(5 + 23 / 60.0 + 28 / 3600.0)},
            {"41:16", 41 + 16 / 60.0},
            {"41d16m", std::nullopt},
            {"41d 16' 30\"", 41 + 16 / 60.0 + 30 / 3600.0},
            {"-00 30 00", -0.5},
            {"-0 30 00", -0.5},
            {"+-12 30", 12.5},  // the sign comes from the first character only
            {"--12 30", -12.5},
            {"-12,5", -12.5},
            {"12 x", std::nullopt},
            {"", std::nullopt},
            {"-", std::nullopt},
            {-5.391, -5.391},
            {95, 95.0},
            {nullptr, std::nullopt},
        },
        parse_dec_deg);
}

}  // namespace
}  // namespace gw
