/*
 * Fills the picture cache in the background. run_warm_up sweeps leftover temporary files, pauses,
 * and reads the object list once. It then fetches each object with pauses between them, and
 * finally retries those still lacking a cached file while ignoring negative entries. Every pause
 * goes through sleep_unless_stopped, so stopping the fetcher ends the run at its next pause.
 * start_image_prefetch runs the warm-up on its own thread over the database's objects, guarded by
 * a process-wide flag.
 */
#include "images/warm_up.h"

#include <cstdlib>
#include <exception>
#include <vector>

#include "common/log.h"
#include "common/numfmt.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// The first pass logs a progress line after every 25 attempts.
constexpr std::size_t PROGRESS_EVERY = 25;

// Fetch failures of one object never end the warm-up.
std::optional<Picture> fetch_quietly(ImageFetcher& f, const Json& obj, FetchOptions options) {
    try {
        // Any std::exception becomes absent; if no file appeared, the retry pass tries the object
        // again.
        return fetch_image(f, obj, options);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool has_picture_file(const ImageFetcher& f, const Json& obj) {
    std::error_code ec;
    // Only the slug's .bin file counts. A filesystem error gives false, so the object is retried.
    return fs::exists(f.cache_dir / (image_slug(obj) + ".bin"), ec);
}

}  // namespace

WarmUpPace warm_up_pace_from_env() {
    WarmUpPace pace;
    const char* text = std::getenv("GLOAMWICK_PREFETCH_PACE");
    if (!text) return pace;
    const auto scale = parse_double(text);
    // Rejects text that does not parse, negative scales, NaN (which fails the >= 0 test) and
    // scales above one million. A scale of 0 removes every pause.
    if (!scale || !(*scale >= 0) || *scale > 1e6) return pace;
    for (double* pause :
         {&pace.start, &pace.between, &pace.offline, &pace.before_retry, &pace.between_retry})
        *pause *= *scale;
    return pace;
}

void run_warm_up(ImageFetcher& f, const std::function<Json()>& objects, const WarmUpPace& pace) {
    auto log = get_logger("gloamwick");
    sweep_cache_temps(f);
    if (!sleep_unless_stopped(f, pace.start)) return;
    Json all;
    try {
        all = objects();
    } catch (const std::exception&) {
        return;
    }
    if (!all.is_array()) return;

    std::size_t done = 0;
    for (const auto& obj : all) {
        // Objects met while offline are skipped after the offline pause; having no file, they can
        // come back in the retry pass.
        if (is_offline(f)) {
            if (!sleep_unless_stopped(f, pace.offline)) return;
            continue;
        }
        fetch_quietly(f, obj, {});
        // done counts attempts, not successes.
        ++done;
        if (done % PROGRESS_EVERY == 0) log->info("image cache warm-up: {}/{}", done, all.size());
        if (!sleep_unless_stopped(f, pace.between)) return;
    }
    log->info("image cache warm-up finished ({} objects)", done);
    if (!sleep_unless_stopped(f, pace.before_retry)) return;

    std::vector<const Json*> retry;
    // The pointers into all stay valid because all is not modified after this point.
    for (const auto& obj : all)
        if (!has_picture_file(f, obj)) retry.push_back(&obj);
    if (retry.empty()) return;
    log->info("image cache retry round for {} objects", retry.size());
    std::size_t got = 0;
    for (const Json* obj : retry) {
        if (is_offline(f)) {
            if (!sleep_unless_stopped(f, pace.offline)) return;
            continue;
        }
        if (fetch_quietly(f, *obj, {.ignore_negative = true})) ++got;
        if (!sleep_unless_stopped(f, pace.between_retry)) return;
    }
    log->info("image cache retry finished (+{})", got);
}

std::thread start_image_prefetch(Database& db, ImageFetcher& f, const WarmUpPace& pace) {
    static std::atomic<bool> started{false};
    // exchange ensures that any later call, from any thread, gets a default thread that is not
    // joinable.
    if (started.exchange(true)) return {};
    Database* d = &db;
    // db is captured through a pointer and f by reference, so both must outlive the thread; pace
    // is copied.
    return std::thread([d, &f, pace] {
        run_warm_up(
            f, [d] { return d->all_objects(false); }, pace);
    });
}

}  // namespace gw
