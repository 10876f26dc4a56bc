/*
 * Checks the astronomy helpers against fixed reference values: Julian day from calendar time,
 * sidereal time, floor_mod, precession to and from J2000, refraction, low-precision Sun and Moon
 * positions, horizon coordinates and Moon phase. Most checks compare with a stated tolerance.
 * Precession is also checked by round trips over the sky, and floor_mod against a reference built
 * on fmod.
 */
#include "astro/astro.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace gw {
namespace {

// Julian days start at noon, so noon of 2000-01-01 is 2451545.0 and the midnight cases end in .5.
TEST(JulianDay, CalendarExamples) {
    struct Case {
        int y, mo, d, h, mi, s;
        double jd;
    } cases[] = {
        {2000, 1, 1, 12, 0, 0, 2451545.0},
        {1957, 10, 4, 19, 26, 24, 2436116.31},
        {1987, 4, 10, 0, 0, 0, 2446895.5},
        {1600, 1, 1, 0, 0, 0, 2305447.5},  // Gregorian before 1582 too
        {2024, 1, 15, 22, 0, 0, 2460325.4166666665},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(julian_day(c.y, c.mo, c.d, c.h, c.mi, c.s), c.jd, 1e-9) << c.y << "-" << c.mo;
}

TEST(JulianDay, FractionOfSecondIgnored) {
    const Instant whole = make_instant(2024, 1, 15, 22, 0, 0);
    // A sub-second part is dropped, so 22:00:00.999999 gives the same JD as 22:00:00,
    // 2460325.4166666665.
    EXPECT_EQ(julian_day(whole + std::chrono::microseconds(999999)), julian_day(whole));
    EXPECT_EQ(julian_day(whole), julian_day(2024, 1, 15, 22, 0, 0));
}

TEST(Gmst, MeeusExamples) {
    EXPECT_NEAR(gmst_deg(2446895.5), 197.693195, 1e-6);
    EXPECT_NEAR(gmst_deg(2446896.30625), 128.737873, 1e-6);
    EXPECT_NEAR(gmst_deg(2451545.0), 280.46061837, 1e-9);
    // About 270 years of dates in steps of 1234.567 days check that the result is always reduced
    // into the range 0 to 360.
    for (double jd = 2400000.5; jd < 2500000.0; jd += 1234.567) {
        const double g = gmst_deg(jd);
        EXPECT_GE(g, 0.0);
        EXPECT_LE(g, 360.0);
    }
}

// The division-free cases give what the general fmod path gives, signed zeros included.
TEST(FloorMod, FastCasesAgreeWithTheGeneralPath) {
    // Reference version: fmod keeps the dividend's sign, so a remainder of the other sign is
    // shifted by m, and an exact zero takes the divisor's sign; for example, -10 mod 360 gives
    // fmod -10 and then 350.
    auto general = [](double x, double m) {
        double r = std::fmod(x, m);
        if (r != 0.0) {
            if ((r < 0.0) != (m < 0.0)) r += m;
        } else {
            r = std::copysign(0.0, m);
        }
        return r;
    };
    // Edge values: signed zeros, tiny magnitudes where r + m rounds to m, values just under a
    // multiple, exact multiples and far-off values.
    std::vector<double> xs = {0.0,     -0.0,   1e-300,
                              -1e-300, -1e-20, 359.99999999999994,
                              360.0,   360.5,  719.9999999999999,
                              720.0,   -360.0, -359.5,
                              -720.0,  -0.5,   1e6,
                              -1e6};
    for (double x = -800.0; x < 800.0; x += 0.37) xs.push_back(x);
    for (double m : {360.0, 24.0}) {
        for (double x : xs) {
            const double want = general(x, m);
            const double got = floor_mod(x, m);
            EXPECT_EQ(got, want) << x << " mod " << m;
            // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bits are compared separately.
            EXPECT_EQ(std::signbit(got), std::signbit(want)) << x << " mod " << m;
        }
    }
}

TEST(FloorMod, SignOfDivisor) {
    EXPECT_EQ(floor_mod(370.0, 360.0), 10.0);
    EXPECT_EQ(floor_mod(-10.0, 360.0), 350.0);
    EXPECT_EQ(floor_mod(-720.0, 360.0), 0.0);
    EXPECT_FALSE(std::signbit(floor_mod(-720.0, 360.0)));
    // -1e-20 + 360 rounds to 360.0, so the result equals the divisor instead of lying below it.
    EXPECT_EQ(floor_mod(-1e-20, 360.0), 360.0);  // the documented rounding artefact
    EXPECT_EQ(floor_mod(-1.0, 24.0), 23.0);
}

TEST(Precession, MeeusExampleAndExactInverse) {
    const double jd = 2462088.69;
    const auto [ra, dec] = precess_j2000_to_date(41.054063, 49.227750, jd);
    EXPECT_NEAR(ra, 41.547214, 1e-6);
    EXPECT_NEAR(dec, 49.348483, 1e-6);
    // The inverse recovers the J2000 position to 1e-11, far tighter than the forward check.
    const auto [ra0, dec0] = precess_j2000_to_date_inverse(ra, dec, jd);
    EXPECT_NEAR(ra0, 41.054063, 1e-11);
    EXPECT_NEAR(dec0, 49.227750, 1e-11);

    // At the J2000 epoch all three precession angles are exactly zero.
    const auto [zeta, z, theta] = precession_angles(J2000);
    EXPECT_EQ(zeta, 0.0);
    EXPECT_EQ(z, 0.0);
    EXPECT_EQ(theta, 0.0);
}

TEST(Precession, RoundTripAllOverTheSky) {
    for (double ra = 0.0; ra < 360.0; ra += 23.7)
        for (double dec = -89.5; dec <= 89.5; dec += 14.9) {
            const double jd = 2460000.5 + ra * 10;
            const auto [r1, d1] = precess_j2000_to_date(ra, dec, jd);
            const auto [r0, d0] = precess_j2000_to_date_inverse(r1, d1, jd);
            // The RA difference is wrapped into -180 to 180 by remainder and scaled by cos(dec),
            // so near the poles an RA change only counts for its real size on the sky.
            EXPECT_NEAR(std::remainder(r0 - ra, 360.0) * std::cos(dec * D2R), 0.0, 1e-11);
            EXPECT_NEAR(d0, dec, 1e-11);
        }
}

TEST(Refraction, SaemundssonValues) {
    struct Case {
        double alt, refraction, tol;
    } cases[] = {
        {0.0, 0.4830, 5e-5}, {10.0, 0.0901, 5e-5}, {45.0, 0.0169, 5e-5},   {-1.5, 0.7197, 5e-5},
        {-1.6, 0.0, 0.0},    {-90.0, 0.0, 0.0},    {90.0, -0.00003, 5e-6},
    };
    for (const Case& c : cases) EXPECT_NEAR(refraction_deg(c.alt), c.refraction, c.tol) << c.alt;
}

TEST(Sun, LowPrecisionPosition) {
    const auto [ra_d, dec_d] = sun_ra_dec_of_date(2448908.5);
    EXPECT_NEAR(ra_d, 198.3753, 5e-5);
    EXPECT_NEAR(dec_d, -7.7828, 5e-5);
    // The two Sun calls are expected to differ by about 0.094 in RA and 0.038 in Dec on this date.
    const auto [ra, dec] = sun_ra_dec(2448908.5);
    EXPECT_NEAR(ra, 198.4695, 5e-5);
    EXPECT_NEAR(dec, -7.8210, 5e-5);
}

TEST(Moon, TruncatedSeries) {
    const auto [lambda, beta] = moon_ecliptic_of_date(2448724.5);
    EXPECT_NEAR(lambda, 133.149, 5e-4);
    EXPECT_NEAR(beta, -3.216, 5e-4);
    const auto [ra, dec] = moon_ra_dec(2448724.5);
    EXPECT_NEAR(ra, 134.7806, 5e-5);
    EXPECT_NEAR(dec, 13.7556, 5e-5);
}

TEST(AltAz, OrionAndTheJ2000Pole) {
    const double jd = 2460325.4166666665;  // 2024-01-15 22:00 UTC
    // Same target and site twice; the sixth argument false leaves refraction out, which changes
    // only the altitude.
    const auto [app, az] = altaz(83.82, -5.39, jd, 48.0, 11.0);
    const auto [alt_true, az_true] = altaz(83.82, -5.39, jd, 48.0, 11.0, false);
    EXPECT_NEAR(app, 35.659, 5e-4);
    EXPECT_NEAR(alt_true, 35.636, 5e-4);
    EXPECT_NEAR(az, 194.433, 5e-4);
    EXPECT_EQ(az, az_true);
    // The apparent altitude is exactly the true altitude plus refraction_deg of it, bit for bit.
    EXPECT_EQ(app, alt_true + refraction_deg(alt_true));

    // The J2000 pole comes out close to the site latitude, 48.013, and slightly east of north.
    const auto [pole_alt, pole_az] = altaz(0.0, 90.0, jd, 48.0, 11.0, false);
    EXPECT_NEAR(pole_alt, 48.013, 5e-4);
    EXPECT_NEAR(pole_az, 0.199, 5e-4);
}

TEST(AltAz, LongitudeMinus180EqualsPlus180) {
    // -180 and +180 are the same meridian, so both give the same altitude and azimuth to 1e-9.
    for (double jd : {2460325.4166666665, 2460500.123}) {
        const auto west = altaz(120.0, 30.0, jd, 10.0, -180.0);
        const auto east = altaz(120.0, 30.0, jd, 10.0, 180.0);
        EXPECT_NEAR(west.first, east.first, 1e-9);
        EXPECT_NEAR(west.second, east.second, 1e-9);
    }
}

TEST(AltAz, ApparentAltitudeJumpsAtTheRefractionCutOff) {
    // Just below a true altitude of -1.5 nothing is added; at -1.5 about 0.72 degrees.
    EXPECT_GT(-1.5 + refraction_deg(-1.5), -0.79);
    EXPECT_EQ(-1.5000001 + refraction_deg(-1.5000001), -1.5000001);
}

TEST(MoonPhase, FoldedAgeAndIllumination) {
    double max_age = 0.0;
    for (double jd = 2460300.5; jd < 2460360.5; jd += 0.25) {
        const double age = moon_age(jd);
        const double k = moon_illumination(jd);
        max_age = std::max(max_age, age);
        EXPECT_GE(age, 0.0);
        // The age is folded to at most half the synodic month, 14.765... days, so waxing and
        // waning give the same range.
        EXPECT_LE(age, 14.76529385288);
        EXPECT_GE(k, 0.0);
        EXPECT_LE(k, 1.0);
        // Both come from the same elongation: k = (1 - cos(2 pi age / month)) / 2.
        EXPECT_NEAR(k, (1.0 - std::cos(2.0 * PI * age / SYNODIC_MONTH)) / 2.0, 1e-12);
    }
    EXPECT_GT(max_age, 14.0);  // a full Moon was passed (the elongation stays short of 180)
}

}  // namespace
}  // namespace gw
