/*
 * Finds a port to serve on and waits for a server to accept connections. A preferred port is kept
 * only when nothing answers on it and a test bind succeeds; otherwise the system picks one.
 */
#include "shell/ports.h"

#include <chrono>
#include <thread>

#include "platform/net.h"

namespace gw {

namespace {

constexpr double READY_CONNECT_TIMEOUT_SECONDS = 0.5;
constexpr auto READY_RETRY_PAUSE = std::chrono::milliseconds(150);

}  // namespace

bool port_in_use(const std::string& host, long long port) {
    return platform::tcp_connect(host, port, PORT_PROBE_TIMEOUT_SECONDS);
}

int free_port(long long preferred, const std::string& host) {
    if (!port_in_use(host, preferred) && platform::can_bind(host, preferred))
        return static_cast<int>(preferred);
    return platform::bind_any_port(host);
}

bool wait_until_accepting(const std::string& host, int port, double limit_seconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Each pass may spend up to 0.5 s connecting and then pauses 150 ms, so the wait can run about
    // 0.65 s past limit_seconds.
    while (std::chrono::duration<double>(Clock::now() - start).count() < limit_seconds) {
        if (platform::tcp_connect(host, port, READY_CONNECT_TIMEOUT_SECONDS)) return true;
        std::this_thread::sleep_for(READY_RETRY_PAUSE);
    }
    return false;
}

}  // namespace gw
