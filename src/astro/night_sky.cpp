/*
 * Builds everything that depends only on the night once (the window, the sample grid, per-sample
 * frames, the Sun and Moon tracks, and rounded horizon lookups), then turns catalogue records into
 * payload entries against that read-only NightSky. Tracked records get an altitude and azimuth per
 * sample, while advanced ones carry only their catalogue values. Work is cut into units that the
 * caller and any pool helpers claim through a shared atomic counter, and each unit writes only its
 * own slots, so the workers need no lock.
 */
#include "astro/night_sky.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>

#include "astro/astro.h"
#include "astro/task_pool.h"
#include "common/numfmt.h"

namespace gw {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

// The grid starts an hour before dusk and ends an hour after dawn, clipped to the window's t_start
// and t_end.
constexpr hours NIGHT_MARGIN{1};
// Counts the calling thread, so at most three pool helpers join.
constexpr unsigned MAX_THREADS = 4;
// Work is handed out in units of a few tracked objects or a run of advanced records.
constexpr std::size_t TRACKS_PER_UNIT = 4;
constexpr std::size_t ADVANCED_PER_UNIT = 512;
// Below this many units a second thread costs more than it saves.
constexpr std::size_t MIN_UNITS_PER_THREAD = 12;

// index keeps the output in catalogue order even though units finish in any order.
struct Tracked {
    std::size_t index;  // position in the catalogue list
    Json id;
    sky::Position pos;
};

// An object with room for `members` members, filled with add(): every key is new, so there is
// no search for an existing one.
Json object_with(std::size_t members) {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(members);
    return out;
}

void add(Json& obj, const char* key, Json value) {
    obj.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

// Values pass unrounded, since the ceil and top arrays come from lookups that already round.
Json json_array(const std::vector<double>& values) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(values.size());
    for (double v : values) arr.emplace_back(v);
    return out;
}

// Horizon lookups run on the refracted azimuth of each sample, and a NaN profile bin throws from
// sky.ceil here.
Json tracked_entry(Json id, const sky::Position& pos, const NightSky& sky) {
    const std::size_t n = sky.frames.size();
    std::vector<double> alt(n), az(n), ceil(n), top;
    if (sky.top) top.resize(n);
    std::size_t max_i = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [a, z] = sky::altaz(pos, sky.frames[i], sky.site, true);
        alt[i] = a;
        az[i] = z;
        ceil[i] = sky.ceil(z);
        if (sky.top) top[i] = (*sky.top)(z);
        // Strict > keeps the first sample of the highest altitude. alt[0] exists because time_grid
        // never returns an empty grid.
        if (a > alt[max_i]) max_i = i;
    }
    // Room for seven members, while only six are added when there is no upper profile.
    Json entry = object_with(7);
    add(entry, "id", std::move(id));
    add(entry, "alt", rounded_array(alt, 1));
    add(entry, "az", rounded_array(az, 1));
    add(entry, "ceil", json_array(ceil));
    add(entry, "max_alt", round_to(alt[max_i], 1));
    add(entry, "max_i", max_i);
    if (sky.top) add(entry, "ceil_top", json_array(top));
    return entry;
}

// An advanced entry from a record's values; a missing or null popularity gives 0.
Json advanced_entry(Json id, Json ra_hours, Json dec_deg, Json vmag, Json otype, Json popularity) {
    Json entry = object_with(7);
    add(entry, "id", std::move(id));
    add(entry, "adv", true);
    add(entry, "ra_hours", std::move(ra_hours));
    add(entry, "dec_deg", std::move(dec_deg));
    add(entry, "vmag", std::move(vmag));
    add(entry, "otype", std::move(otype));
    // take() returns null for a missing key, so a missing popularity and a null one both give 0.
    add(entry, "popularity", popularity.is_null() ? Json(0) : std::move(popularity));
    return entry;
}

// The record's values are moved out, leaving moved-from members that the caller then replaces with
// null.
Json advanced_entry(Json& rec) {  // takes the record's values
    auto take = [&](const char* key) {
        const auto it = rec.find(key);
        return it == rec.end() ? Json() : std::move(*it);
    };
    return advanced_entry(take("id"), take("ra_hours"), take("dec_deg"), take("vmag"),
                          take("otype"), take("popularity"));
}

// How many pool threads besides the caller are worth it for `units` units of work.
std::size_t helpers_for(std::size_t units, const TaskPool* pool) {
    // For example, 5 units give 0 helpers, 30 units give 2 threads and so 1 helper, and 100 units
    // give 8, clamped to 4 threads and so 3 helpers, further capped by the pool's size.
    if (!pool) return 0;
    const std::size_t threads =
        std::clamp<std::size_t>(units / MIN_UNITS_PER_THREAD, 1, MAX_THREADS);
    return std::min(threads - 1, pool->size());
}

}  // namespace

NightSky night_sky(const LocalDate& date, const NightQuery& q) {
    const double lat = q.lat, lon = q.lon;
    const Json& profile = q.profile;
    const Json& profile_top = q.profile_top;
    NightSky s;
    // The window comes from the evening's local date, the offset and the site.
    s.window = night_window(date.year, date.month, date.day, q.tz_offset_min, lat, lon);
    const Instant start = std::max(s.window.dusk - NIGHT_MARGIN, s.window.t_start);
    const Instant end = std::min(s.window.dawn + NIGHT_MARGIN, s.window.t_end);
    s.grid = time_grid(start, end, NIGHT_STEP);
    s.site = sky::site(lat);
    // Rounded once here, so the per-object work reads ready values instead of rounding per sample.
    s.ceil = ceil_lookup(profile, NO_BLOCK).rounded(1);
    // Without a non-empty upper profile, top stays absent, so the entries carry no ceil_top at all
    // rather than an open one.
    if (profile_top.is_array() && !profile_top.empty())
        s.top = ceil_lookup(profile_top, OPEN_TOP).rounded(1);

    const std::size_t n = s.grid.size();
    s.jd.resize(n);
    s.frames.reserve(n);
    // Sized up front so the loop can assign by index.
    for (auto* v : {&s.sun_alt, &s.sun_az, &s.moon_alt, &s.moon_az}) v->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.jd[i] = julian_day(s.grid[i]);
        // One frame per sample, reused by the Sun, the Moon and every tracked object.
        s.frames.push_back(sky::frame(s.jd[i], lon));
        const auto [sra, sdec] = sun_ra_dec(s.jd[i]);
        std::tie(s.sun_alt[i], s.sun_az[i]) =
            sky::altaz(sky::position(sra, sdec), s.frames[i], s.site, true);
        const auto [mra, mdec] = moon_ra_dec(s.jd[i]);
        std::tie(s.moon_alt[i], s.moon_az[i]) =
            sky::altaz(sky::position(mra, mdec), s.frames[i], s.site, true);
    }
    return s;
}

Json object_entries(Json& objects, bool advanced, const NightSky& sky, TaskPool* pool) {
    std::vector<Tracked> tracked;
    std::vector<std::size_t> adv;
    // Classification runs on the caller before any parallel work, so a tracked record missing a
    // coordinate throws before any entry is built. Anything other than an array gives an empty
    // list.
    if (objects.is_array()) {
        for (std::size_t k = 0; k < objects.size(); ++k) {
            Json& rec = objects[k];
            if (advanced && is_truthy(rec.value("_adv", Json()))) {
                adv.push_back(k);
                continue;
            }
            // ra_hours times 15 gives degrees, so 6 h becomes 90°.
            const sky::Position pos = sky::position(record_coordinate(rec, "ra_hours") * 15.0,
                                                    record_coordinate(rec, "dec_deg"));
            tracked.push_back({k, std::move(rec["id"]), pos});
        }
    }

    // Each unit writes its own slots of `entries` and releases the records it has used, so that
    // the catalogue list is not freed on one thread at the end.
    std::vector<Json> entries(objects.is_array() ? objects.size() : 0);
    // Ceiling division: 9 tracked objects give 3 units, of 4, 4 and 1. Tracked units take the
    // numbers below track_units and advanced units the rest.
    const std::size_t track_units = (tracked.size() + TRACKS_PER_UNIT - 1) / TRACKS_PER_UNIT;
    const std::size_t units =
        track_units + (adv.size() + ADVANCED_PER_UNIT - 1) / ADVANCED_PER_UNIT;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            // next++ is an atomic fetch-and-add, so each unit is claimed once. After an exception
            // sets failed, the other workers stop claiming new units.
            for (std::size_t u = next++; u < units && !failed; u = next++) {
                if (u < track_units) {
                    const std::size_t end = std::min(tracked.size(), (u + 1) * TRACKS_PER_UNIT);
                    for (std::size_t k = u * TRACKS_PER_UNIT; k < end; ++k) {
                        Tracked& t = tracked[k];
                        entries[t.index] = tracked_entry(std::move(t.id), t.pos, sky);
                        // The record is released on the worker that used it, so the catalogue is
                        // not freed by one thread at the end.
                        objects[t.index] = nullptr;
                    }
                } else {
                    // For example, with track_units 3, unit 4 covers adv[512] up to adv[1023].
                    const std::size_t begin = (u - track_units) * ADVANCED_PER_UNIT;
                    const std::size_t end = std::min(adv.size(), begin + ADVANCED_PER_UNIT);
                    for (std::size_t k = begin; k < end; ++k) {
                        entries[adv[k]] = advanced_entry(objects[adv[k]]);
                        objects[adv[k]] = nullptr;
                    }
                }
            }
        } catch (...) {
            failed = true;
            throw;
        }
    };
    run_parallel(pool, helpers_for(units, pool), work);

    // The entries are moved, not copied, into the result array.
    Json list = Json::array();
    auto& arr = list.get_ref<Json::array_t&>();
    arr.reserve(entries.size());
    for (Json& e : entries) arr.push_back(std::move(e));
    return list;
}

void append_advanced_entries(Json& entries, const AdvancedCoordinateList& rows, TaskPool* pool) {
    auto& arr = entries.get_ref<Json::array_t&>();
    // The array is grown before any worker starts, so workers never reallocate it and each writes
    // only its own slots after the existing entries.
    const std::size_t first = arr.size();
    arr.resize(first + rows.size());
    const std::size_t units = (rows.size() + ADVANCED_PER_UNIT - 1) / ADVANCED_PER_UNIT;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t u = next++; u < units; u = next++) {
            const std::size_t end = std::min(rows.size(), (u + 1) * ADVANCED_PER_UNIT);
            for (std::size_t k = u * ADVANCED_PER_UNIT; k < end; ++k) {
                const AdvancedCoordinates& r = rows[k];
                // Each row's values are copied into a new entry, and rows keep their order.
                arr[first + k] =
                    advanced_entry(r.id, r.ra_hours, r.dec_deg, r.vmag, r.otype, r.popularity);
            }
        }
    };
    run_parallel(pool, helpers_for(units, pool), work);
}

}  // namespace gw
