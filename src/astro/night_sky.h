#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "astro/horizon.h"
#include "astro/instant.h"
#include "astro/nightcalc.h"
#include "astro/planning.h"
#include "astro/sky_core.h"
#include "common/json.h"
#include "store/database.h"

// The parts of the night payload: everything that depends only on the night (window, grid, the
// per-sample terms of the sky, Sun and Moon, horizon lookups) and the object entries built on it.
namespace gw {

class TaskPool;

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

NightSky night_sky(const LocalDate& date, const NightQuery& q);

// One entry per record of `objects`, in order: a tracked entry, or, when `advanced` and the
// record carries `_adv`, an advanced entry. The records' values are moved into the entries.
Json object_entries(Json& objects, bool advanced, const NightSky& sky, TaskPool* pool = nullptr);

// Appends one advanced entry (coordinates, magnitude, type, popularity) per row to `entries`.
void append_advanced_entries(Json& entries, const AdvancedCoordinateList& rows,
                             TaskPool* pool = nullptr);

}  // namespace gw
