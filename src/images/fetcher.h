#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "common/json.h"
#include "images/image_cache.h"
#include "images/image_services.h"

namespace gw {

inline constexpr std::size_t MAX_IMAGE_BYTES = 12u * 1024 * 1024;
inline constexpr int FAILURE_LIMIT = 4;
inline constexpr double OFFLINE_SECONDS = 120.0;
inline constexpr std::size_t MIN_IMAGE_BYTES = 500;  // pictures must be larger than this
inline constexpr double RETRY_DELAY = 1.5;

// The picture fetcher's configuration and its state shared by every caller: the one fetch lock
// (one online fetch at a time in the whole program), the failure counter and the offline window.
// The application owns one; stop_fetching() ends its waits and transfers for shutdown.
struct ImageFetcher {
    ImageFetcher(std::filesystem::path cache_dir_, ImageServices services_)
        : cache_dir(std::move(cache_dir_)), services(std::move(services_)) {}
    ImageFetcher(const ImageFetcher&) = delete;
    ImageFetcher& operator=(const ImageFetcher&) = delete;

    std::filesystem::path cache_dir;
    ImageServices services;
    std::function<double()> clock;  // seconds since the epoch; the system clock when empty
    double retry_delay = RETRY_DELAY;
    // Callers that ask for a bounded wait (the picture endpoint) get no picture at once when this
    // many are already waiting for the fetch lock, so that they cannot occupy every worker.
    int max_waiters = 4;

    std::mutex fetch_lock;
    int consec_fail = 0;  // changed only under fetch_lock
    std::atomic<double> offline_until{0};
    std::atomic<int> waiting{0};

    std::atomic<bool> stopping{false};
    std::mutex stop_mutex;
    std::condition_variable stop_cv;
};

struct FetchOptions {
    bool ignore_negative = false;  // fetch again even while a negative entry is in force
    bool bounded_wait = false;     // give up at once when max_waiters callers already wait
};

// The object's picture: from the cache, else from the online services (which may take many
// seconds and wait for the fetch lock). Absent means: show a placeholder. Network failures never
// throw; a failure to write the cache does.
std::optional<Picture> fetch_image(ImageFetcher& f, const Json& obj, FetchOptions options = {});

// A survey picture of the sky around the object, `fov_deg` wide (the framing view's background),
// cached beside the object pictures under a name of its own per width. Waits for the fetch lock
// only while few others do. Absent without coordinates, while offline, or when the service fails.
std::optional<Picture> fetch_survey(ImageFetcher& f, const Json& obj, double fov_deg);

// The object's picture from the cache alone; never touches the network or waits.
std::optional<Picture> fetch_image_cached(const ImageFetcher& f, const Json& obj);

// True while the offline window after repeated failures lasts.
bool is_offline(const ImageFetcher& f);

// Removes temporary files that an interrupted cache write left behind. Holds the fetch lock, so
// that no write in progress loses its file.
void sweep_cache_temps(ImageFetcher& f);

// Ends every wait and transfer of the fetcher; later fetches find nothing new.
void stop_fetching(ImageFetcher& f);
// Sleeps for `seconds` unless the fetcher is stopped meanwhile; false when it was.
bool sleep_unless_stopped(ImageFetcher& f, double seconds);

}  // namespace gw
