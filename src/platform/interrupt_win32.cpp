#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>

namespace gw::platform {

namespace {

// Set by the handler, which Windows runs on a thread of its own; read by the main thread.
std::atomic<bool> g_interrupted{false};

// The longest a closing console, a log-off or a shutdown is held back while the program stops
// (Windows ends the process after about five seconds anyway).
constexpr DWORD CLOSE_GRACE_MS = 4500;

BOOL WINAPI on_console_event(DWORD event) {
    g_interrupted.store(true);
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return TRUE;
        default:
            // Closing the console, a log-off or a shutdown ends the process once this handler
            // returns: give the main thread the time to stop the way SIGTERM stops it elsewhere.
            Sleep(CLOSE_GRACE_MS);
            return TRUE;
    }
}

}  // namespace

InterruptWatch::InterruptWatch() {
    g_interrupted.store(false);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatch::~InterruptWatch() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
}

bool InterruptWatch::interrupted() const {
    return g_interrupted.load();
}

}  // namespace gw::platform
