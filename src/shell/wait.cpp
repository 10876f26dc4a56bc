/*
 * Holds the main thread until it should exit, by polling rather than blocking. Each turn sleeps in
 * 50 ms slices while watching for an interrupt, then checks the shutdown flag and the time since
 * the last request in the shared Activity. The first condition met ends the wait, with a log line
 * for the shutdown and idle cases. The first overload makes its own InterruptWatch that lasts for
 * the whole wait.
 */
#include "shell/wait.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/timeutil.h"
#include "platform/interrupt.h"
#include "shell/activity.h"

namespace gw {

namespace {

constexpr auto SLICE = std::chrono::milliseconds(50);

// Sleeps `span` in short slices so that an interrupt is noticed at once; false when interrupted.
bool sleep_watching(std::chrono::milliseconds span, const platform::InterruptWatch& watch) {
    const auto until = std::chrono::steady_clock::now() + span;
    // The clock is re-read on each pass and the last slice is cut to what remains, so a 120 ms
    // span sleeps 50, 50, then 20.
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        if (watch.interrupted()) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(SLICE, until - now));
    }
    // Checked once more after the final slice, so an interrupt that arrives during it still
    // counts.
    return !watch.interrupted();
}

}  // namespace

void wait_for_exit(const std::function<bool()>& stop_requested, const Activity& activity,
                   double idle_secs, std::chrono::milliseconds check_every) {
    const platform::InterruptWatch watch;
    wait_for_exit(stop_requested, activity, idle_secs, watch, check_every);
}

void wait_for_exit(const std::function<bool()>& stop_requested, const Activity& activity,
                   double idle_secs, const platform::InterruptWatch& watch,
                   std::chrono::milliseconds check_every) {
    auto log = get_logger("gloamwick");
    // stop_requested is tested before each sleep, so a stop that was already requested returns
    // without sleeping.
    while (!stop_requested()) {
        if (!sleep_watching(check_every, watch)) return;
        if (activity.shutdown.load()) {
            log->info("Shutdown requested via /api/shutdown.");
            return;
        }
        // Both sides are seconds since the epoch; with idle_secs at 43200 (12 hours), the wait
        // ends once more than 43200 s have passed since the last request.
        if (idle_secs > 0 && epoch_now() - activity.last_request.load() > idle_secs) {
            log->info("Idle timeout reached.");
            return;
        }
    }
}

}  // namespace gw
