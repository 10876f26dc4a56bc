#pragma once
#include <optional>
#include <string>

namespace gw::platform {

// IPv4 address text of `host` (an address or a name that resolves to one); absent when it does not.
std::optional<std::string> resolve_ipv4(const std::string& host);

// True when a TCP connection to (host, port) is accepted within `timeout_seconds`.
bool tcp_connect(const std::string& host, long long port, double timeout_seconds);

// True when a fresh IPv4 TCP socket can be bound to (host, port); the socket is closed again at
// once. Fails when something listens there, but not (outside Windows) for connections of an
// earlier run still in TIME_WAIT, so a restart keeps its port.
bool can_bind(const std::string& host, long long port);

// Binds a fresh IPv4 TCP socket to (host, 0) and gives the port the system assigned.
// Throws std::runtime_error when that fails.
int bind_any_port(const std::string& host);

}  // namespace gw::platform
