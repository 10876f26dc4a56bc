/*
 * Computes Julian days, sidereal time, precession angles, low-precision Sun and Moon positions and
 * the Moon's phase, and hands the spherical transforms to the sky:: helpers. The Sun and the Moon
 * are first placed for the equinox of the date and then turned back to J2000 by the inverse
 * precession, so each public (ra, dec) result is J2000. elongation feeds both moon_illumination
 * and moon_age, and each call recomputes the Sun and the Moon. The functions hold no state, so
 * they may be called in any order and from any thread.
 */
#include "astro/astro.h"
#include "astro/sky_core.h"

#include <algorithm>
#include <cmath>

namespace gw {

namespace {

// Whole-number floor division, as the calendar formula needs for years before 0.
long floor_div(long a, long b) {
    // Integer division truncates toward zero, so when there is a remainder and the signs differ
    // the quotient is one too high. For example, -7 / 4 gives -1 with remainder -3, and the signs
    // differ, so q becomes -2, which is floor(-1.75).
    long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// One periodic term: integer multiples of the four angles passed to series, and an amplitude c in
// degrees.
struct Term {
    int k_d, k_m, k_mp, k_f;
    double c;
};

// Meeus Table 47.A, first 13 rows, and Table 47.B, first 7 rows (amplitudes in degrees).
constexpr Term LONGITUDE_TERMS[] = {
    {0, 0, 1, 0, 6.289},  {2, 0, -1, 0, 1.274}, {2, 0, 0, 0, 0.658},   {0, 0, 2, 0, 0.214},
    {0, 1, 0, 0, -0.186}, {0, 0, 0, 2, -0.114}, {2, 0, -2, 0, 0.059},  {2, -1, -1, 0, 0.057},
    {2, 0, 1, 0, 0.053},  {2, -1, 0, 0, 0.046}, {0, 1, -1, 0, -0.041}, {1, 0, 0, 0, -0.035},
    {0, 1, 1, 0, -0.031},
};
constexpr Term LATITUDE_TERMS[] = {
    {0, 0, 0, 1, 5.128},  {0, 0, 1, 1, 0.281},   {0, 0, 1, -1, 0.278}, {2, 0, 0, -1, 0.173},
    {2, 0, -1, 1, 0.055}, {2, 0, -1, -1, 0.046}, {2, 0, 0, 1, 0.033},
};

// Adds c * sin(k_d*d + k_m*m + k_mp*mp + k_f*f) over the first `count` terms. The angles are in
// degrees and are converted for each term, and a count of zero gives 0.
double series(const Term* terms, int count, double d, double m, double mp, double f) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const Term& t = terms[i];
        const double arg = t.k_d * d + t.k_m * m + t.k_mp * mp + t.k_f * f;
        sum += t.c * std::sin(arg * D2R);
    }
    return sum;
}

// Angular distance between the Sun and the Moon, radians.
double elongation(double jd) {
    // Both positions are J2000, so the separation between them is taken in a single frame.
    const auto [ra_s, dec_s] = sun_ra_dec(jd);
    const auto [ra_m, dec_m] = moon_ra_dec(jd);
    const double ds = dec_s * D2R, dm = dec_m * D2R;
    // Spherical law of cosines. Rounding can push cos_psi just past ±1, so clamp_unit keeps acos
    // defined, and the result lies in [0, π].
    const double cos_psi = std::sin(ds) * std::sin(dm) +
                           std::cos(ds) * std::cos(dm) * std::cos(ra_s * D2R - ra_m * D2R);
    return std::acos(sky::clamp_unit(cos_psi));
}

}  // namespace

// January and February count as months 13 and 14 of the previous year, so the leap day falls at
// the end of the counted year. For 2000-01-01 12:00, y=1999, m=13, d=1.5, a=19 and b=-13, and the
// sum is 2452653 + 428 + 1.5 - 13 - 1524.5 = 2451545.0, which is J2000.
double julian_day(int year, int month, int day, int hour, int minute, int second) {
    long y = year;
    long m = month;
    const double d = day + (hour + minute / 60.0 + second / 3600.0) / 24.0;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    // floor_div rather than `/`, so years before 0 round down and the Gregorian correction b stays
    // right.
    const long a = floor_div(y, 100);
    const long b = 2 - a + floor_div(a, 4);
    return std::floor(365.25 * static_cast<double>(y + 4716)) +
           std::floor(30.6001 * static_cast<double>(m + 1)) + d + static_cast<double>(b) - 1524.5;
}

double julian_day(Instant dt_utc) {
    // Goes through calendar fields, so microseconds are lost before the day fraction is formed.
    const CivilTime c = civil_time(dt_utc);
    return julian_day(c.year, c.month, c.day, c.hour, c.minute, c.second);
}

double gmst_deg(double jd) {
    // d counts days since J2000 and t counts Julian centuries. At jd = J2000 the result is
    // 280.46061837.
    const double d = jd - J2000;
    const double t = d / 36525.0;
    const double theta =
        280.46061837 + 360.98564736629 * d + 0.000387933 * (t * t) - (t * t * t) / 38710000.0;
    return floor_mod(theta, 360.0);
}

PrecessionAngles precession_angles(double jd) {
    // The polynomials give arcseconds in Julian centuries from J2000, and all three angles are
    // zero at J2000.
    const double t = (jd - J2000) / 36525.0;
    const double t2 = t * t, t3 = t2 * t;
    return {(2306.2181 * t + 0.30188 * t2 + 0.017998 * t3) * ASEC2DEG,
            (2306.2181 * t + 1.09468 * t2 + 0.018203 * t3) * ASEC2DEG,
            (2004.3109 * t - 0.42665 * t2 - 0.041833 * t3) * ASEC2DEG};
}

RaDec precess_by_angles(double ra_deg, double dec_deg, double zeta_deg, double z_deg,
                        double theta_deg) {
    // The angles go to sky::rotation in the order zeta, z, theta, and the inverse relies on that
    // order.
    return sky::precess(sky::position(ra_deg, dec_deg), sky::rotation(zeta_deg, z_deg, theta_deg));
}

RaDec precess_j2000_to_date(double ra_deg, double dec_deg, double jd) {
    const PrecessionAngles p = precession_angles(jd);
    return precess_by_angles(ra_deg, dec_deg, p.zeta, p.z, p.theta);
}

RaDec precess_j2000_to_date_inverse(double ra_deg, double dec_deg, double jd) {
    const PrecessionAngles p = precession_angles(jd);
    // The date's z goes in zeta's place and zeta goes in z's, all negated, which undoes
    // precess_j2000_to_date for the same jd.
    return precess_by_angles(ra_deg, dec_deg, -p.z, -p.zeta, -p.theta);
}

AltAz altaz(double ra_deg, double dec_deg, double jd, double lat_deg, double lon_deg,
            bool refract) {
    // Only the latitude reaches the site and only the longitude reaches the frame, so sidereal
    // time is built from jd and lon.
    return sky::altaz(sky::position(ra_deg, dec_deg), sky::frame(jd, lon_deg), sky::site(lat_deg),
                      refract);
}

double refraction_deg(double true_alt_deg) {
    return sky::refraction(true_alt_deg);
}

RaDec sun_ra_dec_of_date(double jd) {
    // l and g are reduced to [0, 360) before they feed the sines, and n is in days from J2000.
    const double n = jd - J2000;
    const double l = floor_mod(280.46 + 0.9856474 * n, 360.0);
    const double g = floor_mod(357.528 + 0.9856003 * n, 360.0);
    const double lambda =
        floor_mod(l + 1.915 * std::sin(g * D2R) + 0.02 * std::sin(2.0 * g * D2R), 360.0);
    const double eps = (23.439 - 0.0000004 * n) * D2R;
    const double lam = lambda * D2R;
    const double ra =
        floor_mod(std::atan2(std::cos(eps) * std::sin(lam), std::cos(lam)) * R2D, 360.0);
    const double dec = std::asin(std::sin(eps) * std::sin(lam)) * R2D;
    return {ra, dec};
}

RaDec sun_ra_dec(double jd) {
    const auto [ra, dec] = sun_ra_dec_of_date(jd);
    // Of-date positions are turned back, so callers can mix the Sun with J2000 catalogue
    // positions.
    return precess_j2000_to_date_inverse(ra, dec, jd);
}

std::pair<double, double> moon_ecliptic_of_date(double jd) {
    const double t = (jd - J2000) / 36525.0;
    // Each angle is reduced to [0, 360) before the series, so the combined sine arguments stay
    // small and lose no precision.
    const double lp = floor_mod(218.316 + 481267.8813 * t, 360.0);
    const double d = floor_mod(297.8502 + 445267.1115 * t, 360.0);
    const double m = floor_mod(357.5291 + 35999.0503 * t, 360.0);
    const double mp = floor_mod(134.9634 + 477198.8676 * t, 360.0);
    const double f = floor_mod(93.2721 + 483202.0175 * t, 360.0);
    // lambda is not reduced again and may fall slightly outside [0, 360), but moon_ra_dec's atan2
    // absorbs that.
    const double lambda = lp + series(LONGITUDE_TERMS, std::size(LONGITUDE_TERMS), d, m, mp, f);
    const double beta = series(LATITUDE_TERMS, std::size(LATITUDE_TERMS), d, m, mp, f);
    return {lambda, beta};
}

RaDec moon_ra_dec(double jd) {
    const double t = (jd - J2000) / 36525.0;
    const auto [lambda, beta] = moon_ecliptic_of_date(jd);
    const double eps = (23.4393 - 0.013 * t) * D2R;
    const double lam = lambda * D2R, bet = beta * D2R;
    const double x = std::cos(bet) * std::cos(lam);
    // Rotates the ecliptic unit vector about the x axis by the obliquity to give equatorial x, y,
    // z.
    const double y = std::cos(bet) * std::sin(lam) * std::cos(eps) - std::sin(bet) * std::sin(eps);
    const double z = std::cos(bet) * std::sin(lam) * std::sin(eps) + std::sin(bet) * std::cos(eps);
    const double ra = floor_mod(std::atan2(y, x) * R2D, 360.0);
    // z is clamped because rounding can leave it just past ±1.
    const double dec = std::asin(sky::clamp_unit(z)) * R2D;
    return precess_j2000_to_date_inverse(ra, dec, jd);
}

double moon_illumination(double jd) {
    // An elongation of 0 gives 0, π/2 gives 0.5 and π gives 1. The clamp guards rounding.
    const double k = (1.0 - std::cos(elongation(jd))) / 2.0;
    return std::clamp(k, 0.0, 1.0);
}

double moon_age(double jd) {
    // Linear in an elongation that never exceeds π, so the age never exceeds half a month. For
    // example, ψ = π/2 gives about 7.38 days and ψ = π gives about 14.77.
    return SYNODIC_MONTH * elongation(jd) / (2.0 * PI);
}

}  // namespace gw
