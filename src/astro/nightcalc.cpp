#include "astro/nightcalc.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "astro/astro.h"
#include "astro/horizon.h"
#include "astro/planning.h"
#include "astro/sky_core.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "store/database.h"

namespace gw {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

constexpr minutes NIGHT_STEP{6};
constexpr hours NIGHT_MARGIN{1};
constexpr unsigned MAX_THREADS = 4;
// Work is handed out in units: a few tracked objects, or a run of advanced records.
constexpr std::size_t TRACKS_PER_UNIT = 4;
constexpr std::size_t ADVANCED_PER_UNIT = 512;
// Below this many units a second thread costs more than it saves.
constexpr std::size_t MIN_UNITS_PER_THREAD = 12;

struct Tracked {
    std::size_t index;  // position in the catalogue list
    Json id;
    sky::Position pos;
};

// What every track shares: the per-sample terms of the sky and the horizon lookups, the latter
// giving values already rounded to one decimal as the payload sends them.
struct NightSky {
    std::vector<sky::Frame> frames;
    sky::Site site;
    CeilLookup ceil;
    std::optional<CeilLookup> top;
};

double coordinate(const Json& rec, const char* key) {
    const auto it = rec.find(key);
    if (it == rec.end() || !it->is_number())
        throw std::invalid_argument(fmt::format("object {} has no {}", rec.value("id", Json()).dump(), key));
    return it->get<double>();
}

// An object with room for `members` members, filled with add(): every key is new, so there
// is no search for an existing one.
Json object_with(std::size_t members) {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(members);
    return out;
}

void add(Json& obj, const char* key, Json value) {
    obj.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

Json json_array(const std::vector<double>& values) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(values.size());
    for (double v : values) arr.emplace_back(v);
    return out;
}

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
        if (a > alt[max_i]) max_i = i;
    }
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

Json advanced_entry(Json& rec) {
    auto take = [&](const char* key) {
        const auto it = rec.find(key);
        return it == rec.end() ? Json() : std::move(*it);
    };
    Json entry = object_with(7);
    add(entry, "id", take("id"));
    add(entry, "adv", true);
    add(entry, "ra_hours", take("ra_hours"));
    add(entry, "dec_deg", take("dec_deg"));
    add(entry, "vmag", take("vmag"));
    add(entry, "otype", take("otype"));
    Json popularity = take("popularity");
    add(entry, "popularity", popularity.is_null() ? Json(0) : std::move(popularity));
    return entry;
}

// Builds every object entry into its slot of `entries`. The units are shared out among a few
// threads through one counter; each unit writes only its own slots and releases the records it
// has used (so that the catalogue list is not freed on one thread at the end).
void build_entries(Json& objects, std::vector<Tracked>& tracked, const std::vector<std::size_t>& advanced,
                   const NightSky& sky, std::vector<Json>& entries) {
    const std::size_t track_units = (tracked.size() + TRACKS_PER_UNIT - 1) / TRACKS_PER_UNIT;
    const std::size_t units = track_units + (advanced.size() + ADVANCED_PER_UNIT - 1) / ADVANCED_PER_UNIT;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t u = next++; u < units && !failed; u = next++) {
            try {
                if (u < track_units) {
                    const std::size_t end = std::min(tracked.size(), (u + 1) * TRACKS_PER_UNIT);
                    for (std::size_t k = u * TRACKS_PER_UNIT; k < end; ++k) {
                        Tracked& t = tracked[k];
                        entries[t.index] = tracked_entry(std::move(t.id), t.pos, sky);
                        objects[t.index] = nullptr;
                    }
                } else {
                    const std::size_t begin = (u - track_units) * ADVANCED_PER_UNIT;
                    const std::size_t end = std::min(advanced.size(), begin + ADVANCED_PER_UNIT);
                    for (std::size_t k = begin; k < end; ++k) {
                        entries[advanced[k]] = advanced_entry(objects[advanced[k]]);
                        objects[advanced[k]] = nullptr;
                    }
                }
            } catch (...) {
                failed = true;
                throw;
            }
        }
    };
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads =
        std::clamp<std::size_t>(units / MIN_UNITS_PER_THREAD, 1, std::min(hw, MAX_THREADS));
    std::vector<std::future<void>> running;
    for (std::size_t w = 1; w < threads; ++w) running.push_back(std::async(std::launch::async, work));
    std::exception_ptr error;
    try {
        work();
    } catch (...) {
        error = std::current_exception();
    }
    for (auto& f : running) {
        try {
            f.get();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace

LocalDate parse_local_date(const std::string& date_local) {
    const std::vector<std::string> parts = split(date_local, '-');
    if (parts.size() < 3)
        throw std::invalid_argument(fmt::format("invalid date '{}': expected YYYY-MM-DD", date_local));
    long long v[3];
    for (int i = 0; i < 3; ++i) {
        const auto n = parse_int(trim(parts[static_cast<std::size_t>(i)]));
        if (!n)
            throw std::invalid_argument(
                fmt::format("invalid date '{}': '{}' is not a whole number", date_local, parts[i]));
        v[i] = *n;
    }
    return {v[0], v[1], v[2]};
}

std::string _iso(Instant t) {
    const CivilTime c = civil_time(t);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour,
                       c.minute, c.second);
}

std::vector<Instant> time_grid(Instant start, Instant end, minutes step) {
    std::vector<Instant> grid;
    for (Instant t = start; t <= end; t += step) grid.push_back(t);
    if (grid.empty()) grid.push_back(start);
    return grid;
}

Json rounded_array(const std::vector<double>& values, int ndigits) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(values.size());
    for (double v : values) arr.emplace_back(round_to(v, ndigits));
    return out;
}

Json night_payload(Json objects, double lat, double lon, const Json& elev_m,
                   const std::string& date_local, long long tz_off_min, const Json& profile,
                   const Json& profile_top, bool advanced) {
    const LocalDate date = parse_local_date(date_local);
    const NightWindow w = night_window(date.year, date.month, date.day, tz_off_min, lat, lon);
    const Instant win_start = std::max(w.dusk - NIGHT_MARGIN, w.t_start);
    const Instant win_end = std::min(w.dawn + NIGHT_MARGIN, w.t_end);
    const std::vector<Instant> grid = time_grid(win_start, win_end, NIGHT_STEP);
    const std::size_t n = grid.size();

    NightSky sky{{}, sky::site(lat), ceil_lookup(profile, NO_BLOCK).rounded(1), std::nullopt};
    if (profile_top.is_array() && !profile_top.empty())
        sky.top = ceil_lookup(profile_top, OPEN_TOP).rounded(1);

    std::vector<double> jd(n), sun_alt(n), sun_az(n), moon_alt(n), moon_az(n);
    Json times = Json::array();
    sky.frames.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        jd[i] = julian_day(grid[i]);
        sky.frames.push_back(sky::frame(jd[i], lon));
        const auto [sra, sdec] = sun_ra_dec(jd[i]);
        std::tie(sun_alt[i], sun_az[i]) = sky::altaz(sky::position(sra, sdec), sky.frames[i], sky.site, true);
        const auto [mra, mdec] = moon_ra_dec(jd[i]);
        std::tie(moon_alt[i], moon_az[i]) = sky::altaz(sky::position(mra, mdec), sky.frames[i], sky.site, true);
        times.push_back(_iso(grid[i]));
    }
    const double jd_mid = jd[n / 2];

    if (!objects.is_array()) objects = Json::array();
    std::vector<Tracked> tracked;
    std::vector<std::size_t> advanced_index;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        Json& rec = objects[k];
        if (advanced && is_truthy(rec.value("_adv", Json()))) {
            advanced_index.push_back(k);
            continue;
        }
        const sky::Position pos =
            sky::position(coordinate(rec, "ra_hours") * 15.0, coordinate(rec, "dec_deg"));
        tracked.push_back({k, std::move(rec["id"]), pos});
    }
    std::vector<Json> entries(objects.size());
    build_entries(objects, tracked, advanced_index, sky, entries);

    auto iso_or_null = [](const std::optional<Instant>& t) { return t ? Json(_iso(*t)) : Json(); };
    Json payload = Json::object();
    payload["site"] = {{"lat", lat}, {"lon", lon}, {"elev", elev_m}};
    payload["date_local"] = date_local;
    payload["tz_offset_min"] = tz_off_min;
    payload["twilight_level"] = w.level;
    payload["sunset"] = iso_or_null(w.sunset);
    payload["sunrise"] = iso_or_null(w.sunrise);
    payload["dusk"] = _iso(w.dusk);
    payload["dawn"] = _iso(w.dawn);
    payload["moon_illum"] = round_to(moon_illumination(jd_mid), 2);
    payload["moon_age_days"] = round_to(moon_age(jd_mid), 2);
    Json timeline = Json::object();
    timeline["t0"] = _iso(grid.front());
    timeline["step_min"] = NIGHT_STEP.count();
    timeline["n"] = n;
    timeline["times_iso"] = std::move(times);
    payload["timeline"] = std::move(timeline);
    payload["sun_alt"] = rounded_array(sun_alt, 1);
    payload["sun_az"] = rounded_array(sun_az, 1);
    payload["moon_alt"] = rounded_array(moon_alt, 1);
    payload["moon_az"] = rounded_array(moon_az, 1);
    Json list = Json::array();
    auto& arr = list.get_ref<Json::array_t&>();
    arr.reserve(entries.size());
    for (Json& e : entries) arr.push_back(std::move(e));
    payload["objects"] = std::move(list);
    return payload;
}

Json compute_night(Database& db, double lat, double lon, const Json& elev_m,
                   const std::string& date_local, long long tz_off_min, const Json& profile,
                   const Json& profile_top, bool advanced) {
    parse_local_date(date_local);  // a malformed date fails before the catalogue is read
    return night_payload(db.all_objects(advanced), lat, lon, elev_m, date_local, tz_off_min, profile,
                         profile_top, advanced);
}

}  // namespace gw
