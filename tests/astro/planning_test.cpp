/*
 * Tests the night-planning layer: local_utc turns a local civil date and hour with a minute offset
 * into a UTC instant and rejects impossible dates, night_window picks the darkest twilight level
 * the Sun reaches and spans 30 hours from local noon, and find_twilight finds the first downward
 * and the following upward crossing of an altitude function. It interpolates linearly within
 * 10-minute sampling steps. Made-up altitude curves from piecewise test the crossing and rounding
 * rules apart from solar geometry.
 */
#include "astro/planning.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "astro/nightcalc.h"

namespace gw {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Minutes and seconds default to zero, so most cases name only the hour.
Instant utc(int y, int mo, int d, int h, int mi = 0, int s = 0) {
    return make_instant(y, mo, d, h, mi, s);
}

// Within a second of a whole-second instant.
void expect_near_second(const std::optional<Instant>& got, Instant want, const char* what) {
    ASSERT_TRUE(got.has_value()) << what;
    // The allowed gap is under one second either way; on failure the instant is printed as ISO
    // text.
    EXPECT_LT(std::chrono::abs(*got - want), seconds(1)) << what << ": " << iso_text(*got);
}

TEST(LocalUtc, WallTimeMinusOffset) {
    // The offset is in minutes east of UTC: local 12:00 at +60 is 11:00 UTC.
    EXPECT_EQ(local_utc(2024, 1, 15, 60, 12), utc(2024, 1, 15, 11));
    // A negative offset adds hours: 12:00 at -300 minutes is 17:00 UTC.
    EXPECT_EQ(local_utc(2024, 3, 10, -300, 12), utc(2024, 3, 10, 17));
    // Local 00:30 at +60 falls back across the day and year boundary to 23:30 UTC.
    EXPECT_EQ(local_utc(2024, 1, 1, 60, 0, 30), utc(2023, 12, 31, 23, 30));
    // A leap day in a leap year is accepted.
    EXPECT_EQ(local_utc(2024, 2, 29, 0, 4), utc(2024, 2, 29, 4));
}

TEST(LocalUtc, ImpossibleDatesFail) {
    struct Case {
        long long y, m, d;
    } cases[] = {{2024, 2, 30}, {2023, 2, 29}, {2024, 13, 1}, {2024, 0, 10},
                 {2024, 4, 31}, {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const Case& c : cases)
        EXPECT_THROW(local_utc(c.y, c.m, c.d, 0, 12), std::invalid_argument)
            << c.y << "-" << c.m << "-" << c.d;
    // An offset of 2^60 minutes overflows the instant range, so this fails with out_of_range, not
    // invalid_argument.
    EXPECT_THROW(local_utc(2024, 1, 1, 1LL << 60, 12), std::out_of_range);
    // The last valid day still fails, because the window's end, 30 hours after local noon, lands
    // in year 10000.
    EXPECT_THROW(night_window(9999, 12, 31, 0, 48.0, 11.0), std::out_of_range);
}

TEST(NightWindow, DocumentedNights) {
    const NightWindow w = night_window(2024, 1, 15, 60, 48.0, 11.0);
    EXPECT_EQ(w.level, "astronomical");
    // t_start is local noon in UTC, 11:00 at +60, and t_end is 30 hours later at 17:00 UTC the
    // next day.
    EXPECT_EQ(w.t_start, utc(2024, 1, 15, 11));
    EXPECT_EQ(w.t_end, utc(2024, 1, 16, 17));
    expect_near_second(w.sunset, utc(2024, 1, 15, 15, 47, 41), "sunset");
    expect_near_second(w.dusk, utc(2024, 1, 15, 17, 40, 28), "dusk");
    expect_near_second(w.dawn, utc(2024, 1, 16, 5, 9, 55), "dawn");
    expect_near_second(w.sunrise, utc(2024, 1, 16, 7, 2, 26), "sunrise");
    // iso_text prints whole seconds with no zone suffix.
    EXPECT_EQ(iso_text(w.dusk), "2024-01-15T17:40:28");
    EXPECT_EQ(iso_text(w.dawn), "2024-01-16T05:09:55");

    struct Case {
        const char* name;
        int y, m, d, tz;
        double lat, lon;
        // The darkest level reached. "fallback" means not even civil darkness, and then dusk and
        // dawn are local 20:00 and 04:00 (18:00 and 02:00 UTC at +120).
        const char* level;
        // nullopt here means the crossing is not checked: at 70° in polar night the level is
        // astronomical, but no dusk or dawn is asserted.
        std::optional<Instant> dusk, dawn;
        bool sun_sets;
    } cases[] = {
        {"Berlin midsummer", 2024, 6, 21, 120, 52.0, 13.0, "nautical", utc(2024, 6, 21, 21, 39, 23),
         utc(2024, 6, 22, 0, 40, 40), true},
        {"Helsinki midsummer", 2024, 6, 21, 120, 60.0, 25.0, "civil", utc(2024, 6, 21, 21, 34, 40),
         utc(2024, 6, 21, 23, 9, 36), true},
        {"midnight sun", 2024, 6, 21, 120, 70.0, 25.0, "fallback", utc(2024, 6, 21, 18),
         utc(2024, 6, 22, 2), false},
        {"polar night", 2024, 12, 21, 60, 70.0, 19.0, "astronomical", std::nullopt, std::nullopt,
         false},
        {"deep polar night", 2024, 12, 21, 60, 85.0, 15.0, "fallback", utc(2024, 12, 21, 19),
         utc(2024, 12, 22, 3), false},
        {"New York", 2024, 3, 10, -300, 40.7, -74.0, "astronomical", utc(2024, 3, 11, 0, 29, 1),
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NightWindow n = night_window(c.y, c.m, c.d, c.tz, c.lat, c.lon);
        EXPECT_EQ(n.level, c.level);
        // Sunset and sunrise exist together or not at all in each case.
        EXPECT_EQ(n.sunset.has_value(), c.sun_sets);
        EXPECT_EQ(n.sunrise.has_value(), c.sun_sets);
        // Fallback times are fixed clock times, so they must match exactly and not within a
        // second.
        if (n.level == std::string("fallback")) {
            EXPECT_EQ(n.dusk, *c.dusk);
            EXPECT_EQ(n.dawn, *c.dawn);
        } else {
            if (c.dusk) expect_near_second(n.dusk, *c.dusk, "dusk");
            if (c.dawn) expect_near_second(n.dawn, *c.dawn, "dawn");
        }
        // Dusk precedes dawn even when nothing is pinned down, as in polar night.
        EXPECT_LT(n.dusk, n.dawn);
        EXPECT_EQ(n.t_end - n.t_start, hours(30));
    }
    // The window starts at local noon: 12:00 at -300 minutes is 17:00 UTC.
    EXPECT_EQ(night_window(2024, 3, 10, -300, 40.7, -74.0).t_start, utc(2024, 3, 10, 17));
}

// A made-up altitude curve, linear between the hours given, lets the crossing rules be checked
// without the Sun.
SunAltFn piecewise(Instant t0, std::vector<double> per_hour) {
    return [t0, per_hour](Instant t) {
        // h is fractional hours since t0, so it also serves as the sample index.
        const double h = std::chrono::duration<double, std::ratio<3600>>(t - t0).count();
        // Clamping to size-2 lets times at or past the last sample extrapolate along the final
        // segment; with 7 samples, i never exceeds 5.
        const auto i = std::min<std::size_t>(static_cast<std::size_t>(h), per_hour.size() - 2);
        return per_hour[i] + (h - static_cast<double>(i)) * (per_hour[i + 1] - per_hour[i]);
    };
}

TEST(FindTwilight, CrossingRules) {
    const Instant t0 = utc(2024, 1, 1, 0);
    const Instant t_end = t0 + hours(6);
    struct Case {
        const char* name;
        std::vector<double> alt;                 // altitude at each whole hour from t0
        std::optional<microseconds> dusk, dawn;  // after t0
    } cases[] = {
        {"down and up", {10, 10, -10, -10, 10, 10, 10}, minutes(90), minutes(210)},
        {"dusk without dawn", {10, -10, -10, -10, -10, -10, -10}, minutes(30), std::nullopt},
        {"below at the start: no dusk",
         {-10, -10, -10, -10, -10, -10, -10},
         std::nullopt,
         std::nullopt},
        {"below at the start, rises, falls again",
         {-10, 10, 10, -10, -10, 10, 10},
         minutes(150),
         minutes(270)},
        {"first dip counts", {10, -10, 10, -10, 10, 10, 10}, minutes(30), minutes(90)},
        {"never below", {10, 5, 1, 5, 10, 10, 10}, std::nullopt, std::nullopt},
        {"touching the level is below",
         {10, 0, 10, 10, 10, 10, 10},
         minutes(60),
         hours(1) + minutes(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [dusk, dawn] = find_twilight(piecewise(t0, c.alt), t0, t_end, 0.0);
        ASSERT_EQ(dusk.has_value(), c.dusk.has_value());
        ASSERT_EQ(dawn.has_value(), c.dawn.has_value());
        if (dusk) {
            EXPECT_EQ(*dusk - t0, *c.dusk);
        }
        if (dawn) {
            EXPECT_EQ(*dawn - t0, *c.dawn);
        }
    }
}

TEST(FindTwilight, InterpolationRoundsToTheMicrosecond) {
    const Instant t0 = utc(2024, 1, 1, 0);
    // From +1 at t0 to -2 ten minutes later: a third of 600 s, 200 s exactly after rounding.
    auto f = [t0](Instant t) { return t == t0 ? 1.0 : -2.0; };
    const auto [dusk, dawn] = find_twilight(f, t0, t0 + minutes(10), 0.0);
    ASSERT_TRUE(dusk);
    EXPECT_EQ(*dusk - t0, microseconds(200000000));
    EXPECT_FALSE(dawn);

    // prev = frac and cur = frac - 1 interpolate at exactly frac of the 600 s step.
    auto g = [t0](double frac) {
        return [t0, frac](Instant t) { return t == t0 ? frac : frac - 1.0; };
    };
    // Each frac is a power of two times a small integer, so frac times 600e6 µs is exact and the
    // ties are real ties.
    struct Case {
        double frac;
        long long micros;
    } cases[] = {
        {std::ldexp(1.0, -31), 0},        // 0.28 us
        {std::ldexp(1.0, -30), 1},        // 0.56 us
        {std::ldexp(1.0, -10), 585938},   // 585937.5: a tie, to the even count above
        {std::ldexp(3.0, -10), 1757812},  // 1757812.5: a tie, to the even count below
    };
    // Ties go to the even microsecond count, not away from zero.
    for (const Case& c : cases) {
        const auto [dk, dn] = find_twilight(g(c.frac), t0, t0 + minutes(10), 0.0);
        ASSERT_TRUE(dk);
        EXPECT_EQ(*dk - t0, microseconds(c.micros)) << c.frac;
    }
}

TEST(FindTwilight, LastStepIsShortenedToTheEnd) {
    // The end is 5 minutes after a sample: the final sample sits exactly at t_end.
    const Instant t0 = utc(2024, 1, 1, 0);
    auto f = [t0](Instant t) { return t < t0 + minutes(15) ? 1.0 : -1.0; };
    const auto [dusk, dawn] = find_twilight(f, t0, t0 + minutes(15), 0.0);
    ASSERT_TRUE(dusk);
    // Samples are at 0 and 10 minutes, then the last step is cut to 15; +1 at 10 minutes to -1 at
    // 15 crosses halfway through 300 s.
    EXPECT_EQ(*dusk - t0, minutes(10) + seconds(150));
    EXPECT_FALSE(dawn);
}

}  // namespace
}  // namespace gw
