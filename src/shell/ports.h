#pragma once
#include <string>

namespace gw {

constexpr double PORT_PROBE_TIMEOUT_SECONDS = 0.35;

// True when something accepts a TCP connection on (host, port) within 0.35 seconds. A listener
// that set the address-reuse option counts too, which a bind test alone can miss.
bool port_in_use(const std::string& host, long long port);

// `preferred` when nothing listens there and it can be bound; otherwise a port the system assigns.
// Throws std::runtime_error when not even that can be bound. A preferred port of 0 comes back as 0:
// the server then binds any free port itself and reports which.
int free_port(long long preferred, const std::string& host);

// Tries to connect to (host, port) until it succeeds or `limit_seconds` have passed.
bool wait_until_accepting(const std::string& host, int port, double limit_seconds);

}  // namespace gw
