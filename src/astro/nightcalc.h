#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "astro/instant.h"
#include "common/json.h"

namespace gw {

class Database;
class TaskPool;

// The night computations' inputs: the site, the local date and the horizon. One record, so that
// neighbouring numbers cannot be passed in each other's place.
struct NightQuery {
    double lat = 0.0;              // degrees, north positive
    double lon = 0.0;              // degrees, east positive
    Json elev = 0;                 // metres; the night payload only echoes it
    std::string date_local;        // "YYYY-MM-DD", the evening's date
    long long tz_offset_min = 0;   // local = UTC + offset
    Json profile = Json::array();  // obstruction profile: 720 altitudes, or empty/null
    Json profile_top = Json();     // upper profile: 720 altitudes, or empty/null when not painted
};

// The night payload's sampling step.
inline constexpr std::chrono::minutes NIGHT_STEP{6};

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
std::string iso_text(Instant t);

// A catalogue record's ra_hours or dec_deg; throws std::invalid_argument naming the object when
// the value is missing or not a number.
double record_coordinate(const Json& rec, const char* key);

// The night payload of GET /api/night: time grid around the night window, the Sun's and the
// Moon's tracks, the Moon's phase at the middle sample, and one entry per catalogue object of
// db.all_objects(advanced) (tracks for curated and custom objects, coordinates only for advanced
// ones). An upper profile adds `ceil_top` to every tracked entry. Errors (a malformed or
// impossible date, a profile value that is not a number) are thrown. With a pool the work is
// spread over its threads; without, it all runs on the caller.
Json compute_night(Database& db, const NightQuery& q, bool advanced = false,
                   TaskPool* pool = nullptr);

// The same on a given object list (records as all_objects gives them; entries take their values).
Json night_payload(Json objects, const NightQuery& q, bool advanced = false,
                   TaskPool* pool = nullptr);

}  // namespace gw
