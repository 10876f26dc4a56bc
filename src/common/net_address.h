#pragma once
#include <cstdint>
#include <span>

namespace gw {

// Whether an address of the public internet: false for loopback, private (RFC 1918, unique
// local), link-local, carrier-grade NAT, unspecified, multicast, broadcast and reserved ranges,
// also when an IPv6 address carries one of those IPv4 addresses (mapped, NAT64, 6to4). Outbound
// fetches of hosts the user did not configure may reach only such addresses, so that a link
// from outside can never reach this program or the user's own network.
// `bytes` holds 4 (IPv4) or 16 (IPv6) bytes in network order; any other length is not public.
bool is_public_address(std::span<const std::uint8_t> bytes);

}  // namespace gw
