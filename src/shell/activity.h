#pragma once
#include <atomic>

namespace gw {

// Written by request handling, read by the wait loop; each member is written whole.
struct Activity {
    std::atomic<double> last_request;  // seconds since the epoch
    std::atomic<bool> shutdown{false};
};

// The process-wide record; `last_request` starts at process start.
Activity& activity();

}  // namespace gw
