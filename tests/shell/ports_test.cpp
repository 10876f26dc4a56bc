#include "shell/ports.h"

#include <gtest/gtest.h>

#include "platform/net.h"
#include "shell/loopback_server.h"

namespace gw {
namespace {

using Listener = test::LoopbackServer;

TEST(Ports, ListenerWithAddressReuseIsInUse) {
    Listener taken;
    EXPECT_TRUE(port_in_use("127.0.0.1", taken.port()));
    EXPECT_TRUE(port_in_use("localhost", taken.port()));
}

TEST(Ports, FreePortKeepsAFreePreferredPort) {
    const int port = platform::bind_any_port("127.0.0.1");
    EXPECT_FALSE(port_in_use("127.0.0.1", port));
    EXPECT_EQ(free_port(port, "127.0.0.1"), port);
}

TEST(Ports, TakenOrUnusablePortGivesOneTheSystemAssigns) {
    Listener taken;
    for (long long preferred : {static_cast<long long>(taken.port()), 70000LL, -1LL}) {
        const int port = free_port(preferred, "127.0.0.1");
        EXPECT_NE(port, taken.port());
        EXPECT_GT(port, 0);
        EXPECT_LE(port, 65535);
    }
}

TEST(Ports, UnresolvableHostCannotGiveAPort) {
    EXPECT_FALSE(port_in_use("host.invalid", 8407));
    EXPECT_THROW(free_port(8407, "host.invalid"), std::runtime_error);
}

TEST(Ports, WaitUntilAccepting) {
    Listener up;
    EXPECT_TRUE(wait_until_accepting("127.0.0.1", up.port(), 1.0));
    const int closed = platform::bind_any_port("127.0.0.1");
    EXPECT_FALSE(wait_until_accepting("127.0.0.1", closed, 0.4));
}

}  // namespace
}  // namespace gw
