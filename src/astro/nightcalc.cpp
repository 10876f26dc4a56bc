/*
 * Entry points for the night payload: parse the local date, build the NightSky, make one entry per
 * object, and assemble the JSON. compute_night reads the catalogue from the database while the sky
 * is computed, then appends the advanced coordinates when asked, and night_payload does the same
 * on a list it is given. The formatting helpers (ISO text, rounded arrays, the time grid) serve
 * both night_sky.cpp and this file.
 */
#include "astro/nightcalc.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "astro/astro.h"
#include "astro/night_sky.h"
#include "astro/task_pool.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "store/database.h"

namespace gw {

namespace {

Json payload(const NightSky& sky, Json objects, const NightQuery& q) {
    const NightWindow& w = sky.window;
    // The middle sample: 111 samples give index 55. The grid is never empty, so the index is
    // always valid.
    const double jd_mid = sky.jd[sky.jd.size() / 2];
    Json times = Json::array();
    for (const Instant& t : sky.grid) times.push_back(iso_text(t));
    // Sunset and sunrise can be absent, and then they are sent as JSON null.
    auto iso_or_null = [](const std::optional<Instant>& t) {
        return t ? Json(iso_text(*t)) : Json();
    };

    Json p = Json::object();
    p["site"] = {{"lat", q.lat}, {"lon", q.lon}, {"elev", q.elev}};
    p["date_local"] = q.date_local;
    p["tz_offset_min"] = q.tz_offset_min;
    p["twilight_level"] = w.level;
    p["sunset"] = iso_or_null(w.sunset);
    p["sunrise"] = iso_or_null(w.sunrise);
    p["dusk"] = iso_text(w.dusk);
    p["dawn"] = iso_text(w.dawn);
    p["moon_illum"] = round_to(moon_illumination(jd_mid), 2);
    p["moon_age_days"] = round_to(moon_age(jd_mid), 2);
    Json timeline = Json::object();
    timeline["t0"] = iso_text(sky.grid.front());
    timeline["step_min"] = NIGHT_STEP.count();
    timeline["n"] = sky.grid.size();
    timeline["times_iso"] = std::move(times);
    p["timeline"] = std::move(timeline);
    p["sun_alt"] = rounded_array(sky.sun_alt, 1);
    p["sun_az"] = rounded_array(sky.sun_az, 1);
    p["moon_alt"] = rounded_array(sky.moon_alt, 1);
    p["moon_az"] = rounded_array(sky.moon_az, 1);
    p["objects"] = std::move(objects);
    return p;
}

}  // namespace

LocalDate parse_local_date(const std::string& date_local) {
    // The pieces are trimmed before parsing, so "2024-03-09" gives {2024, 3, 9}. Nothing here
    // checks the ranges of month or day.
    const std::vector<std::string> parts = split(date_local, '-');
    if (parts.size() < 3)
        throw std::invalid_argument(
            fmt::format("invalid date '{}': expected YYYY-MM-DD", date_local));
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

std::string iso_text(Instant t) {
    // Written by hand: it runs for every sample of a payload, and a format call costs more than
    // the rest of the text. Years are 1 to 9999 (local_utc refuses others).
    const CivilTime c = civil_time(t);
    // A fixed template with each field written as two digits in place. Year 2024 is written as
    // "20" and "24". This holds only while every field part is 0 to 99, which is why years are
    // limited to 1 to 9999.
    std::string out = "0000-00-00T00:00:00";
    auto two = [&](std::size_t at, int v) {
        out[at] = static_cast<char>('0' + v / 10);
        out[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, c.year / 100);
    two(2, c.year % 100);
    two(5, c.month);
    two(8, c.day);
    two(11, c.hour);
    two(14, c.minute);
    two(17, c.second);
    return out;
}

std::vector<Instant> time_grid(Instant start, Instant end, std::chrono::minutes step) {
    std::vector<Instant> grid;
    // Steps of 6 minutes from 19:00 to 06:00 the next day give 660 / 6 + 1 = 111 samples. An end
    // before the start gives the start alone.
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

double record_coordinate(const Json& rec, const char* key) {
    const auto it = rec.find(key);
    if (it == rec.end() || !it->is_number())
        throw std::invalid_argument(
            fmt::format("object {} has no {}", rec.value("id", Json()).dump(), key));
    return it->get<double>();
}

Json night_payload(Json objects, const NightQuery& q, bool advanced, TaskPool* pool) {
    const LocalDate d = parse_local_date(q.date_local);
    const NightSky sky = night_sky(d, q);
    Json entries = object_entries(objects, advanced, sky, pool);
    return payload(sky, std::move(entries), q);
}

Json compute_night(Database& db, const NightQuery& q, bool advanced, TaskPool* pool) {
    // The date is parsed before run_beside, so a parse error starts neither the sky computation
    // nor the database read.
    const LocalDate d = parse_local_date(q.date_local);  // a malformed date fails before any work
    // The night's sky is computed while the catalogue is read.
    std::optional<NightSky> sky;
    Json objects;
    // The sky is emplaced inside the task, and *sky is read on the next line, so both tasks must
    // have finished when run_beside returns.
    run_beside(
        pool, [&] { sky.emplace(night_sky(d, q)); }, [&] { objects = db.all_objects(false); });
    Json entries = object_entries(objects, advanced, *sky, pool);
    if (advanced) {
        // The advanced catalogue (some 12,000 records) travels as coordinates only; its entries
        // follow the other objects, as in all_objects(true).
        const auto coords = db.advanced_coordinates();
        // Appended after the entries of the listed objects, so advanced entries always come last.
        append_advanced_entries(entries, *coords, pool);
    }
    return payload(*sky, std::move(entries), q);
}

}  // namespace gw
