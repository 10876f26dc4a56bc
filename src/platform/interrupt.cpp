/*
 * Installs on_interrupt for SIGINT on construction, saving the previous action, and restores it on
 * destruction; interrupted() reports whether the handler has set the flag since.
 */
#include "platform/interrupt.h"

#include <csignal>

namespace gw::platform {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_previous {};

extern "C" void on_interrupt(int) {
    g_interrupted = 1;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    g_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previous);
}

InterruptWatch::~InterruptWatch() {
    sigaction(SIGINT, &g_previous, nullptr);
}

bool InterruptWatch::interrupted() const {
    return g_interrupted != 0;
}

}  // namespace gw::platform
