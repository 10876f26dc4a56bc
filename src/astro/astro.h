#pragma once
#include <cmath>
#include <utility>

#include "astro/instant.h"

// Positions of the Sun, the Moon and J2000 objects for a site and an instant. Angles are degrees
// (right ascension included), every (ra, dec) in or out refers to the mean equator and equinox of
// J2000, time is a Julian day in UT (UT, UTC and dynamical time are not told apart).
namespace gw {

constexpr double PI = 3.14159265358979323846;
constexpr double D2R = PI / 180.0;
constexpr double R2D = 180.0 / PI;
constexpr double ASEC2DEG = 1.0 / 3600.0;
constexpr double J2000 = 2451545.0;
constexpr double SYNODIC_MONTH = 29.53058770576;

using RaDec = std::pair<double, double>;
using AltAz = std::pair<double, double>;

struct PrecessionAngles {
    double zeta, z, theta;  // degrees
};

// x mod m with the sign of the divisor (floor modulo); a tiny negative x gives exactly m.
inline double floor_mod(double x, double m) {
    // The common cases without a division; each gives the same double as the general path
    // (x - m is exact for m <= x < 2m, and x + m is what the general path adds for -m < x < 0).
    if (m > 0.0) {
        if (x > 0.0 && x < m) return x;
        if (x >= m && x < 2.0 * m) return x - m;
        if (x < 0.0 && x > -m) return x + m;
    }
    double r = std::fmod(x, m);
    if (r != 0.0) {
        if ((r < 0.0) != (m < 0.0)) r += m;
    } else {
        r = std::copysign(0.0, m);
    }
    return r;
}

// Julian day of a UTC calendar date-time, Gregorian calendar throughout (Meeus ch. 7).
double julian_day(int year, int month, int day, int hour, int minute, int second);
// Fractions of a second are ignored.
double julian_day(Instant dt_utc);

// Greenwich mean sidereal time in degrees, [0, 360] (Meeus eq. 12.4).
double gmst_deg(double jd);

// IAU 1976 precession angles from J2000.0 to the date (Meeus eq. 21.3).
PrecessionAngles precession_angles(double jd);
// One rigorous precession (Meeus eq. 21.4).
RaDec precess_by_angles(double ra_deg, double dec_deg, double zeta_deg, double z_deg,
                        double theta_deg);
RaDec precess_j2000_to_date(double ra_deg, double dec_deg, double jd);
// The exact inverse rotation: the angles of the date exchanged and negated.
RaDec precess_j2000_to_date_inverse(double ra_deg, double dec_deg, double jd);

// Apparent (refract) or true altitude and azimuth (from north through east) of a J2000 position.
AltAz altaz(double ra_deg, double dec_deg, double jd, double lat_deg, double lon_deg,
            bool refract = true);

// Saemundsson's refraction in degrees; 0 below a true altitude of -1.5 degrees.
double refraction_deg(double true_alt_deg);

// Low-precision geometric Sun and truncated-series Moon, both precessed back to J2000.
RaDec sun_ra_dec(double jd);
RaDec moon_ra_dec(double jd);
// The same before the inverse precession: referred to the equinox of the date.
RaDec sun_ra_dec_of_date(double jd);
// The Moon's ecliptic longitude and latitude for the equinox of the date.
std::pair<double, double> moon_ecliptic_of_date(double jd);

// Illuminated fraction of the Moon's disc, 0 to 1.
double moon_illumination(double jd);
// Folded age in days: 0 at new Moon, SYNODIC_MONTH / 2 at full Moon, back to 0 at the next.
double moon_age(double jd);

}  // namespace gw
