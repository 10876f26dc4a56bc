/*
 * Builds the detail view of one catalogue object for one night. detail_payload takes the night
 * from night_window and samples the object's altitude and azimuth on a 4-minute grid around it.
 * Each sample is tested against the minimum altitude, the horizon ceiling and, when given, an
 * upper ceiling. The track, its highest sample, the longest usable stretch between dusk and dawn
 * and the record's catalogue fields are packed into one Json. object_detail looks the record up
 * first, and format_ra and format_dec produce the text coordinates of the meta block.
 */
#include "astro/object_detail.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "astro/astro.h"
#include "astro/horizon.h"
#include "astro/nightcalc.h"
#include "astro/planning.h"
#include "common/numfmt.h"
#include "store/database.h"

namespace gw {

namespace {

using std::chrono::minutes;

constexpr minutes DETAIL_STEP{4};
constexpr minutes MARGIN_BEFORE_DUSK{75};
constexpr minutes MARGIN_AFTER_DAWN{45};

// Catalogue fields copied into meta in this order; a key the record lacks becomes null rather than
// being left out.
constexpr const char* META_KEYS[] = {
    "id",      "primary_name", "messier", "ngcic",         "other",    "otype", "ra_hours",
    "dec_deg", "vmag",         "size_am", "constellation", "distance", "wiki",  "blurb"};

// Seconds with one decimal, zero-padded to four characters ("%04.1f"; printf rounds the exact
// value, ties to even).
std::string seconds_text(double ss) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04.1f", ss);
    return buf;
}

}  // namespace

std::string format_ra(double ra_hours) {
    // floor_mod folds any value into [0, 24) before splitting, e.g. -1.5 becomes 22.5, which
    // prints as 22h 30m 00.0s.
    const double h = floor_mod(ra_hours, 24.0);
    const double hh = std::trunc(h);
    const double m = (h - hh) * 60.0;
    const double mm = std::trunc(m);
    const double ss = (m - mm) * 60.0;
    return fmt::format("{:02d}h {:02d}m {}s", static_cast<int>(hh), static_cast<int>(mm),
                       seconds_text(ss));
}

std::string format_dec(double dec_deg) {
    // The sign is taken before fabs so that declinations between -1 and 0 still print a minus,
    // e.g. -0.5 gives -00deg 30' 00.0".
    const char* sign = dec_deg < 0 ? "-" : "+";
    const double a = std::fabs(dec_deg);
    const double dd = std::trunc(a);
    const double m = (a - dd) * 60.0;
    const double mm = std::trunc(m);
    const double ss = (m - mm) * 60.0;
    return fmt::format("{}{:02d}deg {:02d}' {}\"", sign, static_cast<long long>(dd),
                       static_cast<int>(mm), seconds_text(ss));
}

Json detail_payload(const Json& rec, const NightQuery& q, double min_alt) {
    const double lat = q.lat, lon = q.lon;
    const LocalDate date = parse_local_date(q.date_local);
    const NightWindow w = night_window(date.year, date.month, date.day, q.tz_offset_min, lat, lon);
    // The track reaches the margins beyond dusk and dawn but is clipped to [t_start, t_end], the
    // span the twilight search covered.
    const Instant w0 = std::max(w.dusk - MARGIN_BEFORE_DUSK, w.t_start);
    const Instant w1 = std::min(w.dawn + MARGIN_AFTER_DAWN, w.t_end);
    const std::vector<Instant> grid = time_grid(w0, w1, DETAIL_STEP);
    const std::size_t n = grid.size();

    const CeilLookup ceil = ceil_lookup(q.profile, NO_BLOCK);
    std::optional<CeilLookup> top;
    // The upper ceiling is used only when profile_top is a non-empty array; otherwise no upper
    // limit applies.
    if (q.profile_top.is_array() && !q.profile_top.empty())
        top = ceil_lookup(q.profile_top, OPEN_TOP);

    const double ra_hours = record_coordinate(rec, "ra_hours");
    const double dec_deg = record_coordinate(rec, "dec_deg");
    // Hours to degrees at 15 per hour, e.g. 5.5 h becomes 82.5.
    const double ra = ra_hours * 15.0;

    std::vector<double> alt(n), az(n), ceil_v(n), top_v;
    std::vector<bool> vis(n), usable_night(n);
    if (top) top_v.resize(n);
    Json times = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
        const auto [a, z] = altaz(ra, dec_deg, julian_day(grid[i]), lat, lon, true);
        alt[i] = round_to(a, 2);
        az[i] = round_to(z, 1);
        const double c = ceil(z);
        ceil_v[i] = round_to(c, 2);
        // Usable means at or above min_alt and strictly above the horizon ceiling at that azimuth;
        // both tests use the unrounded values.
        bool usable = a >= min_alt && a > c;
        if (top) {
            top_v[i] = round_to((*top)(z), 1);
            // The upper ceiling is compared in its rounded form, and the altitude must stay
            // strictly below it.
            usable = usable && a < top_v[i];
        }
        vis[i] = usable;
        // Samples in the margins can be visible but only those within dusk to dawn, inclusive,
        // count toward best.
        usable_night[i] = usable && w.dusk <= grid[i] && grid[i] <= w.dawn;
        times.push_back(iso_text(grid[i]));
    }
    std::size_t max_i = 0;
    // Strict comparison keeps the earliest sample among equal maxima.
    for (std::size_t i = 1; i < n; ++i)
        if (alt[i] > alt[max_i]) max_i = i;
    const auto best = longest_run(usable_night);

    Json meta = Json::object();
    for (const char* key : META_KEYS) meta[key] = rec.contains(key) ? rec[key] : Json();
    meta["ra_hms"] = format_ra(ra_hours);
    meta["dec_dms"] = format_dec(dec_deg);

    Json payload = Json::object();
    payload["meta"] = std::move(meta);
    payload["twilight_level"] = w.level;
    payload["dusk"] = iso_text(w.dusk);
    payload["dawn"] = iso_text(w.dawn);
    payload["times_iso"] = std::move(times);
    payload["step_min"] = DETAIL_STEP.count();
    payload["alt"] = alt;
    payload["az"] = az;
    payload["ceil"] = ceil_v;
    payload["vis"] = vis;
    payload["max_alt"] = alt[max_i];
    payload["max_time"] = iso_text(grid[max_i]);
    // best is a two-element array taken from longest_run's result, or null when it finds no usable
    // run.
    payload["best"] = best ? Json::array({best->first, best->second}) : Json();
    payload["min_useful_alt"] = min_alt;
    // ceil_top is present only when an upper profile was given, so readers of the payload must
    // treat it as optional.
    if (top) payload["ceil_top"] = top_v;
    return payload;
}

std::optional<Json> object_detail(Database& db, const std::string& oid, const NightQuery& q,
                                  double min_alt) {
    const std::optional<Json> rec = db.get_object(oid);
    if (!rec) return std::nullopt;
    return detail_payload(*rec, q, min_alt);
}

}  // namespace gw
