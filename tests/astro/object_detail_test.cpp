/*
 * Checks object_detail, which builds one object's track over a single night. The result holds its
 * catalogue record with formatted coordinates, per-sample altitude, azimuth, obstruction and
 * usability, the highest point and the best usable run. Unknown ids give no result, while bad
 * dates and records without coordinates throw. The tests also pin down the text that format_ra and
 * format_dec write.
 */
#include "astro/object_detail.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "astro/astro.h"
#include "astro/horizon.h"
#include "astro/nightcalc.h"
#include "common/numfmt.h"
#include "support/night_query.h"
#include "support/test_db.h"

namespace gw {
namespace {

using test::constant_profile;
using test::keys_of;
using test::night;
using test::NO_PROFILE;

// Turns a payload sample time back into a Julian day, so altaz can be evaluated at the same
// instant.
double jd_of(const Json& iso) {
    int y, mo, d, h, mi, s;
    std::sscanf(iso.get<std::string>().c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    return julian_day(y, mo, d, h, mi, s);
}

class DetailTest : public ::testing::Test {
  protected:
    // Every detail uses latitude 48, longitude 11, 2024-01-15 and an offset of 60 minutes; only
    // the object, minimum altitude and profiles vary.
    Json detail(const std::string& oid, double min_alt, const Json& profile = NO_PROFILE,
                const Json& top = Json()) {
        return *object_detail(*db, oid, night(48.0, 11.0, 0, "2024-01-15", 60, profile, top),
                              min_alt);
    }
    test::TestDb db{
        "ngc5;NGC 5;;NGC 5;;galaxy;20.98;44.33;13.3;1;And;;;;ngc 5\n"
        "ngc9999;Nowhere;;NGC 9999;;;;;;;;;;;ngc 9999\n"};
};

TEST_F(DetailTest, PayloadShape) {
    const Json p = detail("m42", 25.0);
    EXPECT_EQ(keys_of(p),
              (std::vector<std::string>{"meta", "twilight_level", "dusk", "dawn", "times_iso",
                                        "step_min", "alt", "az", "ceil", "vis", "max_alt",
                                        "max_time", "best", "min_useful_alt"}));
    EXPECT_EQ(keys_of(p["meta"]),
              (std::vector<std::string>{"id", "primary_name", "messier", "ngcic", "other", "otype",
                                        "ra_hours", "dec_deg", "vmag", "size_am", "constellation",
                                        "distance", "wiki", "blurb", "ra_hms", "dec_dms"}));
    const Json rec = *db->get_object("m42");
    for (const auto& [k, v] : p["meta"].items()) {
        if (k == "ra_hms" || k == "dec_dms") continue;
        EXPECT_EQ(v, rec[k]) << k;
    }
    EXPECT_EQ(p["meta"]["ra_hms"], format_ra(rec["ra_hours"]));
    EXPECT_EQ(p["meta"]["dec_dms"], format_dec(rec["dec_deg"]));
    EXPECT_EQ(p["twilight_level"], "astronomical");
    EXPECT_EQ(p["dusk"], "2024-01-15T17:40:28");
    EXPECT_EQ(p["dawn"], "2024-01-16T05:09:55");
    EXPECT_EQ(p["times_iso"][0], "2024-01-15T16:25:28");      // 75 minutes before dusk
    EXPECT_EQ(p["times_iso"].back(), "2024-01-16T05:53:28");  // up to 45 minutes after dawn
    EXPECT_EQ(p["step_min"], 4);
    // min_useful_alt is written with one decimal even when it is a whole number.
    EXPECT_EQ(dump_compact(p["min_useful_alt"]), "25.0");
    const std::size_t n = p["times_iso"].size();
    for (const char* key : {"alt", "az", "ceil", "vis"}) EXPECT_EQ(p[key].size(), n) << key;

    const Json with_top = detail("m42", 25.0, NO_PROFILE, constant_profile(70.0));
    EXPECT_EQ(keys_of(with_top).back(), "ceil_top");
    EXPECT_EQ(with_top["ceil_top"].size(), n);
    EXPECT_FALSE(detail("m42", 25.0, NO_PROFILE, Json::array()).contains("ceil_top"));
}

TEST_F(DetailTest, TrackHighestPointAndBestRun) {
    const Json p = detail("m42", 25.0);
    const std::size_t n = p["times_iso"].size();
    const Json rec = *db->get_object("m42");
    std::size_t max_i = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [a, z] = altaz(rec["ra_hours"].get<double>() * 15.0, rec["dec_deg"],
                                  jd_of(p["times_iso"][i]), 48.0, 11.0);
        // Altitude keeps two decimals here while azimuth keeps one.
        EXPECT_EQ(p["alt"][i].get<double>(), round_to(a, 2));
        EXPECT_EQ(p["az"][i].get<double>(), round_to(z, 1));
        EXPECT_EQ(p["ceil"][i].get<double>(), -90.0);
        // vis compares the unrounded altitude with the minimum, and equality counts as usable.
        EXPECT_EQ(p["vis"][i].get<bool>(), a >= 25.0);
        // The strict comparison on rounded values keeps the first sample of a tie as max_i.
        if (p["alt"][i].get<double>() > p["alt"][max_i].get<double>()) max_i = i;
    }
    EXPECT_EQ(p["max_alt"], p["alt"][max_i]);
    EXPECT_EQ(p["max_time"], p["times_iso"][max_i]);

    // The best run is the usable stretch inside the night, here from M42's climb past 25 degrees.
    const int start = p["best"][0], end = p["best"][1];
    EXPECT_GE(p["times_iso"][start].get<std::string>(), p["dusk"].get<std::string>());
    EXPECT_LE(p["times_iso"][end - 1].get<std::string>(), p["dawn"].get<std::string>());
    for (int i = start; i < end; ++i) EXPECT_TRUE(p["vis"][i].get<bool>());
    // These checks show that the run is bounded by unusable samples on both sides.
    EXPECT_FALSE(p["vis"][start - 1].get<bool>());
    EXPECT_FALSE(p["vis"][end].get<bool>());

    // No sample reaches 80 degrees, so best is null rather than an empty range.
    EXPECT_TRUE(detail("m42", 80.0)["best"].is_null());
}

TEST_F(DetailTest, FallbackNightMarginsNeverCount) {
    const Json p =
        *object_detail(*db, "m31", night(70.0, 25.0, 0, "2024-06-21", 120, NO_PROFILE), -90.0);
    EXPECT_EQ(p["twilight_level"], "fallback");
    // The 600 minutes from 16:45 to 02:45 UTC at 4-minute steps give 151 samples.
    ASSERT_EQ(p["times_iso"].size(), 151u);
    EXPECT_EQ(p["times_iso"][0], "2024-06-21T16:45:00");    // 18:45 local
    EXPECT_EQ(p["times_iso"][150], "2024-06-22T02:45:00");  // 04:45 local
    for (const Json& v : p["vis"]) EXPECT_TRUE(v.get<bool>());
    // Every sample is usable, yet best covers only samples inside dusk and dawn. Sample 18 at
    // 17:57 is before the 18:00 dusk and sample 139 at 02:01 is after the 02:00 dawn, so the
    // half-open run is 19 to 139.
    EXPECT_EQ(p["best"], Json::array({19, 139}));  // 20:01 to 03:57 local
    EXPECT_EQ(p["times_iso"][19], "2024-06-21T18:01:00");
    EXPECT_EQ(p["times_iso"][138], "2024-06-22T01:57:00");
}

TEST_F(DetailTest, UsabilityBoundaries) {
    const Json base = detail("m31", -90.0);
    const Json rec = *db->get_object("m31");
    auto alt_at = [&](std::size_t i) {
        return altaz(rec["ra_hours"].get<double>() * 15.0, rec["dec_deg"],
                     jd_of(base["times_iso"][i]), 48.0, 11.0)
            .first;
    };
    // A sample whose altitude rounds down at one decimal, to show that the upper value is
    // compared after rounding.
    std::size_t i = 40;
    while (round_to(alt_at(i), 1) >= alt_at(i)) ++i;
    const double a = alt_at(i);
    // above and below are the nearest doubles on either side of a, so each case sits one step from
    // its boundary.
    const double above = std::nextafter(a, 1000.0), below = std::nextafter(a, -1000.0);

    // The cases show the minimum is inclusive and the obstruction exclusive. An upper value one
    // step above a, which rounds to one decimal below a, is expected to leave the sample unusable.
    struct Case {
        const char* name;
        double min_alt;
        Json profile, top;
        bool usable;
    } cases[] = {
        {"altitude equal to the minimum", a, NO_PROFILE, Json(), true},
        {"altitude just below the minimum", above, NO_PROFILE, Json(), false},
        {"altitude equal to the obstruction", -90.0, constant_profile(a), Json(), false},
        {"altitude just above the obstruction", -90.0, constant_profile(below), Json(), true},
        {"upper value above, but not once rounded", -90.0, NO_PROFILE, constant_profile(above),
         false},
        {"upper value above after rounding", -90.0, NO_PROFILE, constant_profile(a + 0.1), true},
    };
    for (const Case& c : cases) {
        const Json p = detail("m31", c.min_alt, c.profile, c.top);
        EXPECT_EQ(p["vis"][i].get<bool>(), c.usable) << c.name;
    }
}

TEST_F(DetailTest, UnknownIdsBadDatesAndAdvancedObjects) {
    // An unknown id gives no result even with an unparsable date, while a known id with a bad date
    // throws below.
    EXPECT_FALSE(
        object_detail(*db, "nope", night(48.0, 11.0, 0, "not a date", 60, NO_PROFILE), 25.0));
    // Ids match case-sensitively, so "M31" is not found.
    EXPECT_FALSE(
        object_detail(*db, "M31", night(48.0, 11.0, 0, "2024-01-15", 60, NO_PROFILE), 25.0));
    for (const char* date : {"2024-02-30", "2024-1", "abc"})
        EXPECT_THROW(object_detail(*db, "m31", night(48.0, 11.0, 0, date, 60, NO_PROFILE), 25.0),
                     std::exception)
            << date;

    // ngc5 here has RA 20.98 hours. 0.98 h is 58.8 minutes, written as 58m 48.0s.
    const Json adv = detail("ngc5", 25.0);
    EXPECT_EQ(adv["meta"]["messier"], "");
    EXPECT_TRUE(adv["meta"]["distance"].is_string());
    EXPECT_EQ(adv["meta"]["ra_hms"], "20h 58m 48.0s");
    // A record with no coordinates throws invalid_argument instead of giving no result.
    EXPECT_THROW(detail("ngc9999", 25.0), std::invalid_argument);
}

TEST(FormatCoordinates, RightAscension) {
    // 5.575 hours is 5 h plus 34.5 minutes, hence 34m 30.0s. Inputs of 24 and -1 wrap into 0 to
    // 24.
    struct Case {
        double ra;
        const char* text;
    } cases[] = {{5.575, "05h 34m 30.0s"},   {13.705, "13h 42m 18.0s"}, {0.0, "00h 00m 00.0s"},
                 {24.0, "00h 00m 00.0s"},    {-1.0, "23h 00m 00.0s"},   {0.712, "00h 42m 43.2s"},
                 {23.99999, "23h 59m 60.0s"}};  // seconds are not carried into the minutes
    for (const Case& c : cases) EXPECT_EQ(format_ra(c.ra), c.text) << c.ra;
}

TEST(FormatCoordinates, Declination) {
    // -0.823 degrees is 49.38 arcminutes, written as 49' 22.8". -0.0 gets a plus sign, the same as
    // 0.0.
    struct Case {
        double dec;
        const char* text;
    } cases[] = {{22.017, "+22deg 01' 01.2\""}, {-0.823, "-00deg 49' 22.8\""},
                 {-0.0, "+00deg 00' 00.0\""},   {0.0, "+00deg 00' 00.0\""},
                 {-5.39, "-05deg 23' 24.0\""},  {90.0, "+90deg 00' 00.0\""},
                 {-89.5, "-89deg 30' 00.0\""}};
    for (const Case& c : cases) EXPECT_EQ(format_dec(c.dec), c.text) << c.dec;
}

}  // namespace
}  // namespace gw
