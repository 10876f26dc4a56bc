#include "shell/wait.h"

#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/timeutil.h"
#include "platform/interrupt.h"
#include "shell/activity.h"

namespace gw {

namespace {

constexpr int SLICES_PER_SECOND = 20;

// Sleeps one second in short slices so that an interrupt is noticed at once; false when
// interrupted.
bool sleep_one_second(const platform::InterruptWatch& watch) {
    for (int i = 0; i < SLICES_PER_SECOND; ++i) {
        if (watch.interrupted()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / SLICES_PER_SECOND));
    }
    return !watch.interrupted();
}

}  // namespace

void wait_for_exit(const std::function<bool()>& stop_requested, double idle_secs) {
    const platform::InterruptWatch watch;
    wait_for_exit(stop_requested, idle_secs, watch);
}

void wait_for_exit(const std::function<bool()>& stop_requested, double idle_secs,
                   const platform::InterruptWatch& watch) {
    auto log = get_logger("gloamwick");
    while (!stop_requested()) {
        if (!sleep_one_second(watch)) return;
        if (activity().shutdown.load()) {
            log->info("Shutdown requested via /api/shutdown.");
            return;
        }
        if (idle_secs > 0 && epoch_now() - activity().last_request.load() > idle_secs) {
            log->info("Idle timeout reached.");
            return;
        }
    }
}

}  // namespace gw
