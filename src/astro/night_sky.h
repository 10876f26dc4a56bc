#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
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

// Records that one thread reads in chunks and any free thread turns into entries.
class RecordFeed {
public:
    // Reader side. close() must follow the last chunk, also after a failure.
    void publish(std::vector<Json> chunk);
    void close();

    struct Job {
        std::vector<Json>* records;
        Json* entries;  // to be set to the array of their entries
    };
    // The next chunk nobody has taken, waiting for the reader; absent once all are taken and
    // the feed is closed.
    std::optional<Job> take();
    // Every chunk's entries in order; once the feed is closed and all jobs are done.
    void append_entries(Json::array_t& out);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::vector<Json>> chunks_;  // a deque keeps taken chunks in place as it grows
    std::deque<Json> entries_;
    std::size_t next_ = 0;
    bool closed_ = false;
};

// One entry per record of `objects`, in order: a tracked entry, or, when `advanced` and the
// record carries `_adv`, an advanced entry. The records' values are moved into the entries.
// `reader`, when given, runs on the calling thread while other threads compute the tracks and
// feeds advanced records whose entries follow the others.
Json object_entries(Json& objects, bool advanced, const NightSky& sky,
                    const std::function<void(RecordFeed&)>& reader = {});

// Feeds the advanced catalogue, read straight from its table in id order, as records of the
// members that advanced entries send.
void read_advanced(Database& db, RecordFeed& feed);

}  // namespace gw
