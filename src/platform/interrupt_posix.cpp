/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP that only sets an atomic flag; the
 * constructor clears the flag and saves each previous action, and the destructor puts them back.
 */
#include "platform/interrupt.h"

#include <atomic>
#include <csignal>
#include <iterator>

namespace gw::platform {

namespace {

constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the handler on whichever thread the signal lands, read by the main thread.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set inside a signal handler");

// Slot i holds the action WATCHED[i] had before, so each signal gets its own back.
struct sigaction g_previous[std::size(WATCHED)] = {};

extern "C" void on_interrupt(int) {
    g_interrupted.store(true);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    g_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(WATCHED); ++i)
        sigaction(WATCHED[i], &action, &g_previous[i]);
}

InterruptWatch::~InterruptWatch() {
    for (std::size_t i = 0; i < std::size(WATCHED); ++i)
        sigaction(WATCHED[i], &g_previous[i], nullptr);
}

bool InterruptWatch::interrupted() const {
    return g_interrupted.load();
}

}  // namespace gw::platform
