#pragma once
#include <chrono>
#include <functional>

namespace gw {

struct Activity;

namespace platform {
class InterruptWatch;
}

// How often the wait looks at the flags.
constexpr auto EXIT_CHECK_INTERVAL = std::chrono::milliseconds(1000);

// The main thread's wait while no window holds it: checks once every `check_every` (a second;
// tests pass less) until the server has been asked to stop, the shutdown endpoint has set the
// activity's flag, or no request has come for more than `idle_secs` (never when `idle_secs` <=
// 0). Ctrl+C, SIGTERM and SIGHUP leave quietly.
void wait_for_exit(const std::function<bool()>& stop_requested, const Activity& activity,
                   double idle_secs, std::chrono::milliseconds check_every = EXIT_CHECK_INTERVAL);

// The same, for a caller that already watches for interrupts (so that one that came before the
// wait began is not lost).
void wait_for_exit(const std::function<bool()>& stop_requested, const Activity& activity,
                   double idle_secs, const platform::InterruptWatch& watch,
                   std::chrono::milliseconds check_every = EXIT_CHECK_INTERVAL);

}  // namespace gw
