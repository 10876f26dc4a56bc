#pragma once
#include <atomic>

#include "common/timeutil.h"

namespace gw {

// What the main thread's wait watches: written by request handling, read by the wait loop; each
// member is written whole. The application owns one; its idle clock starts when it is made.
struct Activity {
    std::atomic<double> last_request{epoch_now()};  // seconds since the epoch
    std::atomic<bool> shutdown{false};
};

}  // namespace gw
