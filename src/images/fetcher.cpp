/*
 * Fetches object pictures and sky-survey cutouts through an on-disk cache, with at most one online
 * fetch at a time in the program. fetch_image and fetch_survey both go through fetch_cached: a
 * cache lookup, then the offline and stop checks, the fetch lock, a second lookup, and finally an
 * online chain whose result is stored as a picture or as a negative entry. Temporary failures
 * instead raise a counter that opens an offline window. stop_fetching ends sleeps, and the abort
 * pointer each request carries ends transfers.
 */
#include "images/fetcher.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/atomic_file.h"
#include "common/timeutil.h"
#include "images/http_status.h"
#include "images/image_sources.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr double DOWNLOAD_TIMEOUT = 10.0;
constexpr double CUTOUT_TIMEOUT = 12.0;
// The cutout sizes are tried largest first; a smaller one is asked for only when the larger one
// fails.
constexpr int CUTOUT_PIXELS[] = {512, 384};
constexpr int SURVEY_PIXELS = 1024;

double now_of(const ImageFetcher& f) {
    return f.clock ? f.clock() : epoch_now();
}

// A picture request: the content type is the header's media type ("image/jpeg" without one).
Picture http_bytes(ImageFetcher& f, const std::string& url, double timeout) {
    HttpGetOptions options;
    options.timeout_seconds = timeout;
    options.max_bytes = MAX_IMAGE_BYTES;
    options.abort = &f.stopping;
    options.trusted_bases = trusted_bases(f.services);
    HttpReply reply = http_get(url, options);
    // Throws for any status of 400 or above, marked temporary or permanent.
    check_status(reply);
    std::string ctype =
        reply.content_type.empty() ? std::string("image/jpeg") : media_type(reply.content_type);
    return {std::move(reply.body), std::move(ctype)};
}

// One retry, after a pause, of a request that failed for a temporary reason.
Picture download(ImageFetcher& f, const std::string& url, double timeout = DOWNLOAD_TIMEOUT) {
    try {
        return http_bytes(f, url, timeout);
    } catch (const FetchFailure& e) {
        // A permanent failure is rethrown at once, and so is a temporary one when stop_fetching
        // ends the pause; a second failure on the retry is not caught.
        if (!e.temporary || !sleep_unless_stopped(f, f.retry_delay)) throw;
    }
    return http_bytes(f, url, timeout);
}

// Only images are accepted, so nothing else is ever served from the program's own origin.
bool big_image(const Picture& p) {
    // More than MIN_IMAGE_BYTES (500) bytes; a 500-byte reply is refused.
    return p.bytes.size() > MIN_IMAGE_BYTES && is_image_type(p.content_type);
}

// The chain's outcome: the picture, if any, and whether any step failed only temporarily, which
// decides between a negative entry and the failure counter.
struct ChainResult {
    std::optional<Picture> picture;
    bool temporary_failure = false;
};

// Runs one attempt; a failure ends only that attempt, a temporary one is remembered. Nothing
// more is tried once the fetcher is stopping.
template <typename Attempt>
std::optional<Picture> attempt(const ImageFetcher& f, ChainResult& result, Attempt&& run) {
    // Returns before any request once stopping is set, so a stopped chain runs out without
    // touching the network.
    if (f.stopping) return std::nullopt;
    try {
        return run();
    } catch (const FetchFailure& e) {
        if (e.temporary) result.temporary_failure = true;
    }
    return std::nullopt;
}

// Tries the Wikidata thumbnail for each title, then the Wikipedia thumbnail for each title, then
// survey cutouts at each size, and returns at the first acceptable picture.
ChainResult fetch_online(ImageFetcher& f, const Json& obj) {
    ChainResult result;
    const auto titles = image_titles(obj);
    for (const auto& title : titles) {
        result.picture = attempt(f, result, [&]() -> std::optional<Picture> {
            const auto url = wikidata_thumb(f.services, title, &f.stopping);
            if (!url) return std::nullopt;
            Picture p = download(f, *url);
            // SVG is refused at this step but accepted from the Wikipedia step below.
            if (!big_image(p) || is_svg_type(p.content_type)) return std::nullopt;
            return p;
        });
        if (result.picture) return result;
    }
    for (const auto& title : titles) {
        result.picture = attempt(f, result, [&]() -> std::optional<Picture> {
            const auto url = wikipedia_thumb(f.services, title, &f.stopping);
            if (!url) return std::nullopt;
            Picture p = download(f, *url);
            if (!big_image(p)) return std::nullopt;
            return p;
        });
        if (result.picture) return result;
    }
    const Json ra = obj.value("ra_hours", Json());
    const Json dec = obj.value("dec_deg", Json());
    // Without numeric coordinates no cutout can be asked for; the result keeps any temporary
    // failure seen so far.
    if (!ra.is_number() || !dec.is_number()) return result;
    const auto size = parse_size(obj.value("size_am", Json()));
    for (const int pixels : CUTOUT_PIXELS) {
        result.picture = attempt(f, result, [&]() -> std::optional<Picture> {
            Picture p =
                download(f, dss_cutout_url(f.services.cutout, ra.get<double>(), dec, size, pixels),
                         CUTOUT_TIMEOUT);
            if (!big_image(p)) return std::nullopt;
            return p;
        });
        if (result.picture) return result;
    }
    return result;
}

// The cache's answer: a picture, a negative entry in force (an empty picture), or nothing.
std::optional<std::optional<Picture>> look_up(const ImageFetcher& f, const std::string& slug,
                                              bool ignore_negative) {
    // The result is nested: an absent outer value means no answer, an absent inner value means a
    // negative entry is in force.
    CacheEntry entry = read_cache_entry(f.cache_dir, slug);
    if (entry.kind == CacheEntry::Kind::picture)
        return std::optional<Picture>(std::move(entry.picture));
    // E.g. an entry written at ts 1000 still holds at 80000 (79000 < 86400) but has lapsed at
    // 90000; ignore_negative skips it altogether.
    if (entry.kind == CacheEntry::Kind::negative && !ignore_negative &&
        now_of(f) - entry.ts < NEG_TTL)
        return std::optional<Picture>();
    return std::nullopt;
}

// Counts the caller as waiting for exactly as long as the object lives, including when lock()
// throws.
class WaitSlot {
  public:
    explicit WaitSlot(std::atomic<int>& waiting) : waiting_(waiting) { ++waiting_; }
    ~WaitSlot() { --waiting_; }
    WaitSlot(const WaitSlot&) = delete;
    WaitSlot& operator=(const WaitSlot&) = delete;

  private:
    std::atomic<int>& waiting_;
};

std::unique_lock<std::mutex> take_fetch_lock(ImageFetcher& f, bool bounded) {
    // An unbounded wait blocks until the lock is free.
    if (!bounded) return std::unique_lock(f.fetch_lock);
    std::unique_lock hold(f.fetch_lock, std::try_to_lock);
    if (hold.owns_lock()) return hold;
    // An empty lock, whose owns_lock() is false, tells the caller to give up.
    if (f.waiting.load() >= f.max_waiters) return {};
    WaitSlot slot(f.waiting);
    hold.lock();
    return hold;
}

// The cache entry `slug`, else what `online` finds: stored as a picture, or as a negative entry
// when the services answered that they have none; temporary failures count towards the offline
// window instead.
template <typename Online>
std::optional<Picture> fetch_cached(ImageFetcher& f, const std::string& slug, FetchOptions options,
                                    Online&& online) {
    // This form throws on failure, so a cache directory that cannot be created reaches the caller.
    fs::create_directories(f.cache_dir);
    if (auto hit = look_up(f, slug, options.ignore_negative)) return std::move(*hit);
    // While offline or stopping, a cache miss gives absent without waiting for the lock.
    if (is_offline(f) || f.stopping) return std::nullopt;

    const auto hold = take_fetch_lock(f, options.bounded_wait);
    if (!hold.owns_lock()) return std::nullopt;
    // Another caller may have fetched the same picture while this one waited.
    if (auto hit = look_up(f, slug, options.ignore_negative)) return std::move(*hit);

    ChainResult result = online();
    // The result is dropped uncached, so the next request tries again.
    if (f.stopping) return std::nullopt;  // an aborted transfer proves nothing about the object
    if (result.picture) {
        write_picture_entry(f.cache_dir, slug, *result.picture);
        f.consec_fail = 0;
        return std::move(result.picture);
    }
    // Every step gave a definite answer and found nothing, so the absence is stored for NEG_TTL;
    // the failure counter is left as it is.
    if (!result.temporary_failure) {
        write_negative_entry(f.cache_dir, slug, now_of(f));
        return std::nullopt;
    }
    // With FAILURE_LIMIT 4, the fourth temporary failure in a row starts a 120-second offline
    // window; each further one restarts it.
    if (++f.consec_fail >= FAILURE_LIMIT) f.offline_until = now_of(f) + OFFLINE_SECONDS;
    return std::nullopt;
}

}  // namespace

std::optional<Picture> fetch_image(ImageFetcher& f, const Json& obj, FetchOptions options) {
    return fetch_cached(f, image_slug(obj), options, [&] { return fetch_online(f, obj); });
}

std::optional<Picture> fetch_survey(ImageFetcher& f, const Json& obj, double fov_deg) {
    const Json ra = obj.value("ra_hours", Json());
    const Json dec = obj.value("dec_deg", Json());
    if (!ra.is_number() || !dec.is_number()) return std::nullopt;
    const std::string url = survey_cutout_url(f.services.cutout, ra.get<double>(),
                                              dec.get<double>(), fov_deg, SURVEY_PIXELS);
    // Named by the object and the width asked, so that every width has its own entry.
    const std::string slug = "survey-" + image_slug(obj) + "-" +
                             std::to_string(std::lround(std::max(fov_deg, 0.01) * 100));
    // Survey fetches always use the bounded wait and respect negative entries.
    return fetch_cached(f, slug, {.bounded_wait = true}, [&] {
        ChainResult result;
        result.picture = attempt(f, result, [&]() -> std::optional<Picture> {
            Picture p = download(f, url, CUTOUT_TIMEOUT);
            if (!big_image(p) || is_svg_type(p.content_type)) return std::nullopt;
            return p;
        });
        return result;
    });
}

// Uses the non-throwing create_directories, and ignores negative entries, so it returns only a
// stored picture.
std::optional<Picture> fetch_image_cached(const ImageFetcher& f, const Json& obj) {
    std::error_code ec;
    fs::create_directories(f.cache_dir, ec);
    CacheEntry entry = read_cache_entry(f.cache_dir, image_slug(obj));
    if (entry.kind != CacheEntry::Kind::picture) return std::nullopt;
    return std::move(entry.picture);
}

bool is_offline(const ImageFetcher& f) {
    return now_of(f) < f.offline_until.load();
}

// Taking the fetch lock keeps the sweep from running while fetch_cached writes an entry.
void sweep_cache_temps(ImageFetcher& f) {
    std::lock_guard hold(f.fetch_lock);
    sweep_atomic_temps(f.cache_dir);
}

void stop_fetching(ImageFetcher& f) {
    {
        // The flag is set under stop_mutex, so a sleeper that has just checked the predicate
        // cannot miss the notification.
        std::lock_guard hold(f.stop_mutex);
        f.stopping = true;
    }
    f.stop_cv.notify_all();
}

bool sleep_unless_stopped(ImageFetcher& f, double seconds) {
    std::unique_lock hold(f.stop_mutex);
    // wait_for with a predicate returns true only when stopping became true; the negation makes a
    // full sleep return true.
    return !f.stop_cv.wait_for(hold, std::chrono::duration<double>(seconds),
                               [&] { return f.stopping.load(); });
}

}  // namespace gw
