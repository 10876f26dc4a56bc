/*
 * Checks the socket helpers on loopback: IPv4 name resolution, finding a free port, test binds and
 * connection attempts.
 */
#include "platform/net.h"

#include <gtest/gtest.h>

namespace gw::platform {
namespace {

TEST(ResolveIpv4, AddressesAndNames) {
    EXPECT_EQ(resolve_ipv4("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(resolve_ipv4("0.0.0.0"), "0.0.0.0");
    EXPECT_EQ(resolve_ipv4("localhost"), "127.0.0.1");
    EXPECT_EQ(resolve_ipv4("host.invalid"), std::nullopt);
    // An IPv6 literal has no IPv4 form, so it resolves to nothing.
    EXPECT_EQ(resolve_ipv4("::1"), std::nullopt);  // IPv6 only
}

TEST(Sockets, BindAndConnectOnLoopback) {
    const int port = bind_any_port("127.0.0.1");
    EXPECT_GT(port, 0);
    EXPECT_TRUE(can_bind("127.0.0.1", port));  // released again at once
    // Nothing listens on the freed port, so the attempt fails within its 0.35-second limit.
    EXPECT_FALSE(tcp_connect("127.0.0.1", port, 0.35));
    // Numbers outside the port range are refused by both calls.
    for (long long bad : {-1LL, 65536LL}) {
        EXPECT_FALSE(can_bind("127.0.0.1", bad));
        EXPECT_FALSE(tcp_connect("127.0.0.1", bad, 0.35));
    }
}

}  // namespace
}  // namespace gw::platform
