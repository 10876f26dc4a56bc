#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "astro/horizon.h"
#include "astro/instant.h"
#include "astro/planning.h"
#include "astro/sky_core.h"
#include "common/json.h"

// The parts of the night payload: everything that depends only on the night (window, grid, the
// per-sample terms of the sky, Sun and Moon, horizon lookups) and the object entries built on it.
namespace gw {

class Database;

struct NightSky {
    NightWindow window;
    std::vector<Instant> grid;
    std::vector<double> jd;
    std::vector<sky::Frame> frames;
    sky::Site site;
    // Lookups giving the profile values already rounded to one decimal, as the payload sends them.
    CeilLookup ceil{{}, NO_BLOCK};
    std::optional<CeilLookup> top;
    std::vector<double> sun_alt, sun_az, moon_alt, moon_az;
};

NightSky night_sky(long long year, long long month, long long day, long long tz_off_min,
                   double lat, double lon, const Json& profile, const Json& profile_top);

// One entry per record of `objects`, in order: a tracked entry, or, when `advanced` and the
// record carries `_adv`, an advanced entry. The records' values are moved into the entries.
Json object_entries(Json& objects, bool advanced, const NightSky& sky);

// The advanced catalogue's entries in id order. They depend on nothing but the table, which
// changes only when it is seeded or scored, so they are built once per change of
// Database::advanced_generation() and shared by every night computed meanwhile.
std::shared_ptr<const Json::array_t> advanced_entries(Database& db);

}  // namespace gw
