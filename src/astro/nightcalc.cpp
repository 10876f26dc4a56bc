#include "astro/nightcalc.h"

#include <algorithm>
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
// Below this many tracked objects a second thread costs more than it saves.
constexpr std::size_t MIN_OBJECTS_PER_THREAD = 24;
constexpr unsigned MAX_THREADS = 4;

struct Tracked {
    std::size_t index;  // position in the catalogue list
    Json id;
    sky::Position pos;
};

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
    Json entry = Json::object();
    entry["id"] = std::move(id);
    entry["alt"] = rounded_array(alt, 1);
    entry["az"] = rounded_array(az, 1);
    entry["ceil"] = rounded_array(ceil, 1);
    entry["max_alt"] = round_to(alt[max_i], 1);
    entry["max_i"] = max_i;
    if (sky.top) entry["ceil_top"] = rounded_array(top, 1);
    return entry;
}

Json advanced_entry(Json& rec) {
    auto take = [&](const char* key) {
        const auto it = rec.find(key);
        return it == rec.end() ? Json() : std::move(*it);
    };
    Json entry = Json::object();
    entry["id"] = take("id");
    entry["adv"] = true;
    entry["ra_hours"] = take("ra_hours");
    entry["dec_deg"] = take("dec_deg");
    entry["vmag"] = take("vmag");
    entry["otype"] = take("otype");
    Json popularity = take("popularity");
    entry["popularity"] = popularity.is_null() ? Json(0) : std::move(popularity);
    return entry;
}

// Tracks are independent of each other: they are spread over a few threads, each writing its
// own slots of `entries`.
void compute_tracks(std::vector<Tracked>& tracked, const NightSky& sky, std::vector<Json>& entries) {
    auto work = [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            Tracked& t = tracked[k];
            entries[t.index] = tracked_entry(std::move(t.id), t.pos, sky);
        }
    };
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::clamp<std::size_t>(tracked.size() / MIN_OBJECTS_PER_THREAD, 1,
                                                        std::min(hw, MAX_THREADS));
    const std::size_t chunk = (tracked.size() + threads - 1) / threads;
    std::vector<std::future<void>> running;
    for (std::size_t w = 1; w < threads; ++w) {
        const std::size_t begin = std::min(tracked.size(), w * chunk);
        const std::size_t end = std::min(tracked.size(), begin + chunk);
        running.push_back(std::async(std::launch::async, work, begin, end));
    }
    work(0, std::min(tracked.size(), chunk));
    for (auto& f : running) f.get();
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

    NightSky sky{{}, sky::site(lat), ceil_lookup(profile, NO_BLOCK), std::nullopt};
    if (profile_top.is_array() && !profile_top.empty()) sky.top = ceil_lookup(profile_top, OPEN_TOP);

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
    std::vector<Json> entries(objects.size());
    for (std::size_t k = 0; k < objects.size(); ++k) {
        Json& rec = objects[k];
        if (advanced && is_truthy(rec.value("_adv", Json()))) continue;
        const sky::Position pos =
            sky::position(coordinate(rec, "ra_hours") * 15.0, coordinate(rec, "dec_deg"));
        tracked.push_back({k, std::move(rec["id"]), pos});
    }
    compute_tracks(tracked, sky, entries);
    if (advanced)
        for (std::size_t k = 0; k < objects.size(); ++k)
            if (entries[k].is_null()) entries[k] = advanced_entry(objects[k]);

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
