/*
 * Exercises the port helpers against real sockets. port_in_use reports whether something accepts
 * connections on a port. free_port keeps a preferred port that can be bound, passes 0 through, and
 * otherwise returns one the system assigns. wait_until_accepting polls until a port accepts or a
 * time limit passes. Fd and loopback build raw sockets for the cases the listener class cannot set
 * up: a port left in TIME_WAIT, and a listener without address reuse.
 */
#include "shell/ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net.h"
#include "support/route_server.h"

namespace gw {
namespace {

using Listener = test::RouteServer;

TEST(Ports, ListenerWithAddressReuseIsInUse) {
    Listener taken;
    EXPECT_TRUE(port_in_use("127.0.0.1", taken.port()));
    // The name "localhost" is resolved before probing, so it finds the same loopback listener.
    EXPECT_TRUE(port_in_use("localhost", taken.port()));
}

TEST(Ports, FreePortKeepsAFreePreferredPort) {
    const int port = platform::bind_any_port("127.0.0.1");
    EXPECT_FALSE(port_in_use("127.0.0.1", port));
    EXPECT_EQ(free_port(port, "127.0.0.1"), port);
}

TEST(Ports, TakenOrUnusablePortGivesOneTheSystemAssigns) {
    Listener taken;
    // The preferences are a taken port, one above 65535 and a negative one. Each must give a real
    // port in 1..65535 that differs from the taken port.
    for (long long preferred : {static_cast<long long>(taken.port()), 70000LL, -1LL}) {
        const int port = free_port(preferred, "127.0.0.1");
        EXPECT_NE(port, taken.port());
        EXPECT_GT(port, 0);
        EXPECT_LE(port, 65535);
    }
}

// A loopback socket, closed at the end.
struct Fd {
    // The socket is opened in the member initializer; if socket() fails, fd is -1 and close()
    // skips it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ~Fd() { close(); }
    // Resetting fd to -1 lets the test close early and stops the destructor from closing the
    // descriptor a second time.
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port and address are converted to network byte order, as bind and connect expect.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Binds without SO_REUSEADDR, so it fails while a TIME_WAIT connection still holds the port. The
// probe socket is closed on return.
bool plain_bind(const sockaddr_in& addr) {
    Fd probe;
    return ::bind(probe.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// What a restart finds: the last run's server closed its connections first, so they wait in
// TIME_WAIT on its port, and nothing listens there any more.
TEST(Ports, RestartKeepsItsPortDespiteConnectionsInTimeWait) {
    const int port = platform::bind_any_port("127.0.0.1");
    const sockaddr_in addr = loopback(port);
    {
        Fd listener, client;
        const int on = 1;
        ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ASSERT_EQ(::bind(listener.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listener.fd, 1), 0);
        ASSERT_EQ(::connect(client.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        Fd accepted{::accept(listener.fd, nullptr, nullptr)};
        ASSERT_GE(accepted.fd, 0);
        accepted.close();  // the server side closes first and so keeps the TIME_WAIT
        char byte;
        // A read of 0 bytes is end-of-file, which confirms that the server side closed first.
        EXPECT_EQ(::read(client.fd, &byte, 1), 0);
    }
    ASSERT_FALSE(plain_bind(addr)) << "no connection in TIME_WAIT: the test shows nothing";

    // Nothing listens, so port_in_use is false. can_bind still succeeds despite TIME_WAIT, so
    // free_port keeps the port.
    EXPECT_FALSE(port_in_use("127.0.0.1", port));
    EXPECT_TRUE(platform::can_bind("127.0.0.1", port));
    EXPECT_EQ(free_port(port, "127.0.0.1"), port);
}

TEST(Ports, ProbeStillFailsOnAListener) {
    Fd plain;  // a listener without the address-reuse option
    const sockaddr_in any = loopback(0);
    ASSERT_EQ(::bind(plain.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(plain.fd, 1), 0);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(plain.fd, reinterpret_cast<sockaddr*>(&bound), &len);
    Listener with_reuse;
    // Both a plain listener and one with address reuse must make can_bind fail, so free_port moves
    // to another port.
    for (const int port : {static_cast<int>(ntohs(bound.sin_port)), with_reuse.port()}) {
        EXPECT_FALSE(platform::can_bind("127.0.0.1", port)) << port;
        EXPECT_NE(free_port(port, "127.0.0.1"), port) << port;
    }
}

TEST(Ports, PortZeroIsLeftToTheServer) {
    // 0 is returned unchanged so the server can ask the system for a port itself.
    EXPECT_EQ(free_port(0, "127.0.0.1"), 0);
}

TEST(Ports, UnresolvableHostCannotGiveAPort) {
    // An unresolvable name reads as "not in use", but free_port cannot choose a port for it and
    // throws runtime_error.
    EXPECT_FALSE(port_in_use("host.invalid", 8407));
    EXPECT_THROW(free_port(8407, "host.invalid"), std::runtime_error);
}

TEST(Ports, WaitUntilAccepting) {
    Listener up;
    EXPECT_TRUE(wait_until_accepting("127.0.0.1", up.port(), 1.0));
    const int closed = platform::bind_any_port("127.0.0.1");
    // A port from bind_any_port with nothing listening gives false once the 0.4-second limit runs
    // out.
    EXPECT_FALSE(wait_until_accepting("127.0.0.1", closed, 0.4));
}

}  // namespace
}  // namespace gw
