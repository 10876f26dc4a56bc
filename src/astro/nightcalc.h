#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "astro/instant.h"
#include "common/json.h"

namespace gw {

class Database;

struct LocalDate {
    long long year, month, day;
};

// The first three dash-separated whole numbers of "YYYY-MM-DD"; further pieces are ignored.
// Throws std::invalid_argument when there are fewer or one is not a whole number.
LocalDate parse_local_date(const std::string& date_local);

// start, start + step, ... up to and including end; at least the start.
std::vector<Instant> time_grid(Instant start, Instant end, std::chrono::minutes step);

// Round every value to `ndigits` decimals (exact double, ties to even) into a JSON array.
Json rounded_array(const std::vector<double>& values, int ndigits);

// "YYYY-MM-DDTHH:MM:SS", the fraction of a second dropped.
std::string _iso(Instant t);

// The night payload of GET /api/night: time grid around the night window, the Sun's and the
// Moon's tracks, the Moon's phase at the middle sample, and one entry per catalogue object of
// db.all_objects(advanced) (tracks for curated and custom objects, coordinates only for advanced
// ones). `elev_m` is only echoed. `profile` and `profile_top` are JSON arrays (empty or null: not
// painted); an upper profile adds `ceil_top` to every tracked entry. Errors (a malformed or
// impossible date, a profile value that is not a number) are thrown.
Json compute_night(Database& db, double lat, double lon, const Json& elev_m,
                   const std::string& date_local, long long tz_off_min, const Json& profile,
                   const Json& profile_top = Json(), bool advanced = false);

// The same on a given object list (records as all_objects gives them; entries take their values).
Json night_payload(Json objects, double lat, double lon, const Json& elev_m,
                   const std::string& date_local, long long tz_off_min, const Json& profile,
                   const Json& profile_top = Json(), bool advanced = false);

}  // namespace gw
