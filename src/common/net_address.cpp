#include "common/net_address.h"

#include <algorithm>
#include <array>

namespace gw {

namespace {

struct Range {
    std::array<std::uint8_t, 4> net;
    int bits;
};

// IPv4 ranges that are not the public internet.
constexpr std::array<Range, 14> V4_INTERNAL{{
    {{0, 0, 0, 0}, 8},        // "this network", unspecified
    {{10, 0, 0, 0}, 8},       // private
    {{100, 64, 0, 0}, 10},    // carrier-grade NAT
    {{127, 0, 0, 0}, 8},      // loopback
    {{169, 254, 0, 0}, 16},   // link-local
    {{172, 16, 0, 0}, 12},    // private
    {{192, 0, 0, 0}, 24},     // protocol assignments
    {{192, 0, 2, 0}, 24},     // documentation
    {{192, 168, 0, 0}, 16},   // private
    {{198, 18, 0, 0}, 15},    // benchmarking
    {{198, 51, 100, 0}, 24},  // documentation
    {{203, 0, 113, 0}, 24},   // documentation
    {{224, 0, 0, 0}, 4},      // multicast
    {{240, 0, 0, 0}, 4},      // reserved, broadcast
}};

bool in_range(std::span<const std::uint8_t> a, const Range& r) {
    const std::uint32_t addr =
        std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 | std::uint32_t{a[2]} << 8 | a[3];
    const std::uint32_t net = std::uint32_t{r.net[0]} << 24 | std::uint32_t{r.net[1]} << 16 |
                              std::uint32_t{r.net[2]} << 8 | r.net[3];
    const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
    return (addr & mask) == (net & mask);
}

bool public_v4(std::span<const std::uint8_t> a) {
    return std::none_of(V4_INTERNAL.begin(), V4_INTERNAL.end(),
                        [&](const Range& r) { return in_range(a, r); });
}

bool starts_with(std::span<const std::uint8_t> a, std::initializer_list<std::uint8_t> prefix) {
    return std::equal(prefix.begin(), prefix.end(), a.begin());
}

bool public_v6(std::span<const std::uint8_t> a) {
    // ::/96 holds the unspecified and loopback addresses and the old IPv4-compatible form.
    if (std::all_of(a.begin(), a.begin() + 12, [](std::uint8_t b) { return b == 0; })) return false;
    // IPv4-mapped ::ffff:a.b.c.d and NAT64 64:ff9b::a.b.c.d reach the IPv4 address.
    if (starts_with(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}) ||
        starts_with(a, {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}))
        return public_v4(a.subspan(12));
    if (starts_with(a, {0x20, 0x02})) return public_v4(a.subspan(2, 4));  // 6to4
    if ((a[0] & 0xfe) == 0xfc) return false;                              // unique local
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return false;              // link-local
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return false;              // site-local
    if (a[0] == 0xff) return false;                                       // multicast
    if (starts_with(a, {0x20, 0x01, 0x0d, 0xb8})) return false;           // documentation
    return true;
}

}  // namespace

bool is_public_address(std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 4) return public_v4(bytes);
    if (bytes.size() == 16) return public_v6(bytes);
    return false;
}

}  // namespace gw
