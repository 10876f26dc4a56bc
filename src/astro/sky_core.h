#pragma once
#include <algorithm>
#include <cmath>

#include "astro/astro.h"

// The arithmetic of precession and altitude/azimuth, split by what each part depends on (the
// position, the instant, the site) so that the night computation can reuse the parts that do not
// change between objects or samples. `altaz` and the night tracks both go through these
// functions, which keeps their results bit-identical.
namespace gw::sky {

inline double clamp_unit(double x) {
    return std::clamp(x, -1.0, 1.0);
}

// A J2000 position in radians with the trigonometry of its declination.
struct Position {
    double a0, sin_d0, cos_d0;
};

inline Position position(double ra_deg, double dec_deg) {
    const double d0 = dec_deg * D2R;
    return {ra_deg * D2R, std::sin(d0), std::cos(d0)};
}

// Precession rotation: zeta in radians, z in degrees, theta as its sine and cosine.
struct Rotation {
    double zeta, z_deg, sin_theta, cos_theta;
};

inline Rotation rotation(double zeta_deg, double z_deg, double theta_deg) {
    const double theta = theta_deg * D2R;
    return {zeta_deg * D2R, z_deg, std::sin(theta), std::cos(theta)};
}

inline RaDec precess(const Position& p, const Rotation& r) {
    const double s = std::sin(p.a0 + r.zeta), c = std::cos(p.a0 + r.zeta);
    const double a = p.cos_d0 * s;
    const double b = r.cos_theta * p.cos_d0 * c - r.sin_theta * p.sin_d0;
    const double cc = r.sin_theta * p.cos_d0 * c + r.cos_theta * p.sin_d0;
    return {floor_mod(std::atan2(a, b) * R2D + r.z_deg, 360.0), std::asin(clamp_unit(cc)) * R2D};
}

// What altaz needs of one instant at one site longitude.
struct Frame {
    Rotation to_date;
    double gmst_lon;  // gmst_deg(jd) + lon_deg
};

inline Frame frame(double jd, double lon_deg) {
    const PrecessionAngles p = precession_angles(jd);
    return {rotation(p.zeta, p.z, p.theta), gmst_deg(jd) + lon_deg};
}

struct Site {
    double sin_phi, cos_phi;
};

inline Site site(double lat_deg) {
    const double phi = lat_deg * D2R;
    return {std::sin(phi), std::cos(phi)};
}

inline double refraction(double true_alt_deg) {
    if (true_alt_deg < -1.5) return 0.0;
    const double hh = std::max(-1.5, true_alt_deg);
    return 1.02 / std::tan((hh + 10.3 / (hh + 5.11)) * D2R) / 60.0;
}

inline AltAz altaz(const Position& p, const Frame& f, const Site& s, bool refract) {
    const auto [ra, dec] = precess(p, f.to_date);
    double h_deg = floor_mod(f.gmst_lon - ra, 360.0);
    if (h_deg > 180.0) h_deg -= 360.0;
    const double h = h_deg * D2R, d = dec * D2R;
    const double sin_d = std::sin(d), cos_d = std::cos(d);
    const double sin_h = std::sin(h), cos_h = std::cos(h);
    const double alt = std::asin(clamp_unit(sin_d * s.sin_phi + cos_d * s.cos_phi * cos_h)) * R2D;
    const double e = -cos_d * sin_h;
    const double n = sin_d * s.cos_phi - cos_d * s.sin_phi * cos_h;
    const double az = floor_mod(std::atan2(e, n) * R2D, 360.0);
    return {refract ? alt + refraction(alt) : alt, az};
}

}  // namespace gw::sky
