#pragma once
#include <functional>
#include <thread>

#include "common/json.h"
#include "images/fetcher.h"

namespace gw {

class Database;

// The warm-up's pauses in seconds: before it begins, between objects of the first pass, while
// offline, before the retry pass, and between objects of the retry pass.
struct WarmUpPace {
    double start = 5.0;
    double between = 0.7;
    double offline = 20.0;
    double before_retry = 60.0;
    double between_retry = 1.2;
};

// The standard pace, every pause multiplied by GLOAMWICK_PREFETCH_PACE when that is set to a
// number of 0 or more (tests of the whole program run the warm-up quickly with it).
WarmUpPace warm_up_pace_from_env();

// Fills the picture cache for the objects that `objects` lists (called once, after the first
// pause, after removing what interrupted cache writes left): a first pass over every object, then
// one retry pass over those still without a picture file, ignoring negative entries. Logs its
// progress to the "gloamwick" logger. Returns early when the fetcher is stopped, silently when the
// list cannot be read.
void run_warm_up(ImageFetcher& f, const std::function<Json()>& objects, const WarmUpPace& pace);

// Starts run_warm_up on its own thread over the catalogue without the advanced objects, at most
// once per process; gives a thread that is not joinable when the warm-up was started before.
// The caller stops it with stop_fetching(f) and joins it before `db` and `f` go away.
std::thread start_image_prefetch(Database& db, ImageFetcher& f, const WarmUpPace& pace);

}  // namespace gw
