#pragma once
#include <functional>

namespace gw {

namespace platform {
class InterruptWatch;
}

// The main thread's wait while no window holds it: checks once a second until the server has been
// asked to stop, the shutdown endpoint has set the activity flag, or no request has come for more
// than `idle_secs` (never when `idle_secs` <= 0). Ctrl+C, SIGTERM and SIGHUP leave quietly.
void wait_for_exit(const std::function<bool()>& stop_requested, double idle_secs);

// The same, for a caller that already watches for interrupts (so that one that came before the
// wait began is not lost).
void wait_for_exit(const std::function<bool()>& stop_requested, double idle_secs,
                   const platform::InterruptWatch& watch);

}  // namespace gw
