#include "shell/activity.h"

#include "common/timeutil.h"

namespace gw {

namespace {

// Initialised while the program loads, so the idle clock starts at process start.
Activity g_activity{epoch_now()};

}  // namespace

Activity& activity() {
    return g_activity;
}

}  // namespace gw
