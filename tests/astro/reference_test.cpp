// Agreement with figures computed independently with astropy/ERFA (tests/fixtures/astro).
#include <cmath>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "astro/astro.h"
#include "astro/planning.h"
#include "common/json.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

// Fixtures are read from the astro subfolder of the test fixtures.
Json load(const std::string& name) {
    return Json::parse(test::read_fixture("astro/" + name));
}

// "2024-01-15T17:40:28.048" (milliseconds optional) as an instant.
Instant parse_utc(const std::string& s) {
    int y, mo, d, h, mi;
    double sec;
    EXPECT_EQ(std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec), 6) << s;
    // Seconds are truncated and the fraction rounded to microseconds: "28.048" becomes 28 s plus
    // 48000 µs.
    const int whole = static_cast<int>(sec);
    const auto micros = std::llround((sec - whole) * 1e6);
    return make_instant(y, mo, d, h, mi, whole) + std::chrono::microseconds(micros);
}

std::optional<Instant> parse_opt(const Json& v) {
    // A JSON null means the reference found no such event.
    if (v.is_null()) return std::nullopt;
    return parse_utc(v.get<std::string>());
}

double seconds_between(Instant a, Instant b) {
    return std::chrono::duration<double>(a - b).count();
}

// Angular separation in degrees.
double separation(double ra1, double dec1, double ra2, double dec2) {
    // Spherical law of cosines; the clamp keeps acos defined when rounding pushes c slightly past
    // ±1 for near-identical positions.
    const double c = std::sin(dec1 * D2R) * std::sin(dec2 * D2R) +
                     std::cos(dec1 * D2R) * std::cos(dec2 * D2R) * std::cos((ra1 - ra2) * D2R);
    return std::acos(std::clamp(c, -1.0, 1.0)) * R2D;
}

double az_diff(double a, double b) {
    // remainder folds the difference into [-180, 180], so 359° against 1° gives 2°.
    return std::fabs(std::remainder(a - b, 360.0));
}

TEST(Reference, AltitudeAndAzimuth) {
    const Json doc = load("altaz.json");
    // The fixed row count catches a fixture that was only partly generated or read.
    ASSERT_EQ(doc["rows"].size(), 258u);
    for (const Json& row : doc["rows"]) {
        SCOPED_TRACE(row["target"].get<std::string>() + " at " + row["utc"].get<std::string>() +
                     " from " + row["site"].get<std::string>());
        const double lat = row["lat_deg"], lon = row["lon_deg"];
        const double jd = julian_day(parse_utc(row["utc"]));
        // 1e-9 days is under 0.1 ms.
        EXPECT_NEAR(jd, row["jd_utc"].get<double>(), 1e-9);
        const std::string kind = row["kind"];

        double ra, dec, tol;
        if (kind == "sun" || kind == "moon") {
            std::tie(ra, dec) = kind == "sun" ? sun_ra_dec(jd) : moon_ra_dec(jd);
            // The Moon is held to 0.1°, looser than the Sun's 0.015°.
            tol = kind == "sun" ? 0.015 : 0.1;
            EXPECT_LT(separation(ra, dec, row["body_gcrs_ra_deg"], row["body_gcrs_dec_deg"]), tol);
        } else {
            // Right ascension is stored in hours; 15° per hour converts it.
            ra = row["ra_hours"].get<double>() * 15.0;
            dec = row["dec_deg"];
            tol = 0.015;
            // The same model evaluated with ERFA.
            const auto [alt_true, az] = altaz(ra, dec, jd, lat, lon, false);
            const auto [alt_app, az_app] = altaz(ra, dec, jd, lat, lon, true);
            const double cos_model = std::cos(row["model_alt_true"].get<double>() * D2R);
            EXPECT_NEAR(alt_true, row["model_alt_true"].get<double>(), 1e-6);
            EXPECT_NEAR(alt_app, row["model_alt_app"].get<double>(), 1e-6);
            // Azimuth error grows as 1/cos(alt) toward the zenith, so the tolerance is scaled the
            // same way.
            EXPECT_LT(az_diff(az, row["model_az"]), 1e-6 / cos_model);
            // Refraction changes only altitude, so both azimuths must be bit-identical.
            EXPECT_EQ(az_app, az);
        }
        // Astropy's rigorous position.
        const auto [alt_app, az] = altaz(ra, dec, jd, lat, lon, true);
        const double alt_geom = row["alt_geom"];
        EXPECT_NEAR(alt_app, row["alt_app_saem"].get<double>(), tol);
        // The same zenith scaling applies, here with the geometric altitude.
        EXPECT_LT(az_diff(az, row["az"]), tol / std::cos(alt_geom * D2R));
    }
}

TEST(Reference, NightWindowsAndTwilightCrossings) {
    const Json doc = load("twilight.json");
    ASSERT_EQ(doc["cases"].size(), 12u);
    for (const Json& c : doc["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const double lat = c["lat_deg"], lon = c["lon_deg"];
        const std::string date = c["date_local"];
        // date_local has the form YYYY-MM-DD, split at fixed positions.
        const int y = std::stoi(date.substr(0, 4)), m = std::stoi(date.substr(5, 2)),
                  d = std::stoi(date.substr(8, 2));
        const NightWindow w = night_window(y, m, d, c["tz_min"].get<int>(), lat, lon);
        // Window bounds are whole clock times, so they must match exactly.
        EXPECT_EQ(w.t_start, parse_utc(c["t_start_utc"]));
        EXPECT_EQ(w.t_end, parse_utc(c["t_end_utc"]));
        EXPECT_EQ(w.level, c["night"]["level"].get<std::string>());

        const Json& sampled = c["sampled10"];
        const auto sunset = parse_opt(sampled["sunset_utc"]);
        const auto sunrise = parse_opt(sampled["sunrise_utc"]);
        ASSERT_EQ(w.sunset.has_value(), sunset.has_value());
        ASSERT_EQ(w.sunrise.has_value(), sunrise.has_value());
        if (sunset) {
            // Sunrise and sunset are allowed 10 s.
            EXPECT_LT(std::fabs(seconds_between(*w.sunset, *sunset)), 10.0);
        }
        if (sunrise) {
            EXPECT_LT(std::fabs(seconds_between(*w.sunrise, *sunrise)), 10.0);
        }

        const SunAltFn f = make_sun_alt_fn(lat, lon);
        for (const TwilightLevel& level : TWILIGHT_LEVELS) {
            // The fixture keys crossings by the level's altitude as an integer string, e.g. -18.0
            // becomes "-18".
            const std::string key = std::to_string(static_cast<int>(level.sun_alt));
            SCOPED_TRACE(level.name);
            const auto [dusk, dawn] = find_twilight(f, w.t_start, w.t_end, level.sun_alt);
            const auto want_dusk = parse_opt(sampled["crossings"][key]["dusk_utc"]);
            const auto want_dawn = parse_opt(sampled["crossings"][key]["dawn_utc"]);
            const auto exact_dusk = parse_opt(c["crossings"][key]["dusk_utc"]);
            const auto exact_dawn = parse_opt(c["crossings"][key]["dawn_utc"]);
            // Presence must match the sampled reference; the exact crossings are compared only
            // where both sides have one.
            ASSERT_EQ(dusk.has_value(), want_dusk.has_value());
            ASSERT_EQ(dawn.has_value(), want_dawn.has_value());
            if (dusk) {
                // Sampled crossings are allowed 15 s; exact ones, 20 s.
                EXPECT_LT(std::fabs(seconds_between(*dusk, *want_dusk)), 15.0);
            }
            if (dawn) {
                EXPECT_LT(std::fabs(seconds_between(*dawn, *want_dawn)), 15.0);
            }
            if (dusk && exact_dusk) {
                EXPECT_LT(std::fabs(seconds_between(*dusk, *exact_dusk)), 20.0);
            }
            if (dawn && exact_dawn) {
                EXPECT_LT(std::fabs(seconds_between(*dawn, *exact_dawn)), 20.0);
            }
        }
        const Instant night_dusk = parse_utc(c["night"]["dusk_utc"]);
        const Instant night_dawn = parse_utc(c["night"]["dawn_utc"]);
        // Fallback dusk and dawn are fixed times and must match exactly; real crossings get 20 s.
        const double tol = w.level == "fallback" ? 0.0 : 20.0;
        EXPECT_LE(std::fabs(seconds_between(w.dusk, night_dusk)), tol);
        EXPECT_LE(std::fabs(seconds_between(w.dawn, night_dawn)), tol);
    }
}

TEST(Reference, MoonPhase) {
    const Json doc = load("moon.json");
    // An empty row list would make the loop vacuous, so it is refused.
    ASSERT_FALSE(doc["rows"].empty());
    for (const Json& row : doc["rows"]) {
        SCOPED_TRACE(row["utc"].get<std::string>());
        const double jd = row["jd_utc"];
        EXPECT_NEAR(jd, julian_day(parse_utc(row["utc"])), 1e-9);
        const auto [ra, dec] = moon_ra_dec(jd);
        EXPECT_LT(separation(ra, dec, row["moon_ra_deg"], row["moon_dec_deg"]), 0.1);
        // Illumination is a fraction held to 0.005; age is in days held to 0.05.
        EXPECT_NEAR(moon_illumination(jd), row["illum_from_elongation"].get<double>(), 0.005);
        EXPECT_NEAR(moon_age(jd), row["age_from_elongation_days"].get<double>(), 0.05);
    }
}

}  // namespace
}  // namespace gw
