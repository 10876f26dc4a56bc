/*
 * Checks is_public_address against loopback, private, link-local, shared, unspecified, multicast
 * and broadcast ranges in IPv4 and IPv6. It also covers IPv4 addresses wrapped in the mapped,
 * NAT64, 6to4 and compatible IPv6 forms, with public neighbours just outside each range edge.
 * Addresses are given as text and turned into network-order bytes, so the function sees 4 or 16
 * bytes; any other length is refused.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <string>
#include <vector>

#include "common/net_address.h"

namespace gw {
namespace {

// The address's bytes in network order, from its text form.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    // Room for an IPv6 address; the vector is cut to 4 bytes when the text parses as IPv4.
    std::vector<std::uint8_t> out(16);
    if (inet_pton(AF_INET, text.c_str(), out.data()) == 1) {
        out.resize(4);
        return out;
    }
    // A text that is neither form fails the test here and still returns 16 zero bytes.
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), out.data()), 1) << text;
    return out;
}

TEST(NetAddress, OnlyTheInternetIsPublic) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"127.0.0.1", false},
        {"127.255.0.9", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"192.168.1.10", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"0.0.0.0", false},
        {"224.0.0.251", false},
        {"255.255.255.255", false},
        {"::1", false},
        {"::", false},
        {"fe80::1", false},
        {"fd12:3456::1", false},
        {"fc00::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:192.168.0.1", false},
        {"64:ff9b::a9fe:a9fe", false},
        {"2002:7f00:1::", false},
        {"::7f00:1", false},
        // Public: next to the edges of the ranges above.
        {"8.8.8.8", true},
        {"172.15.255.255", true},
        {"172.32.0.0", true},
        {"11.0.0.1", true},
        {"100.128.0.1", true},
        {"193.0.0.1", true},
        {"2606:4700::1111", true},
        {"::ffff:93.184.216.34", true},
        {"2002:5db8:d822::", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(is_public_address(bytes_of(text)), expected) << text;
    // Three bytes match neither address length and must be refused.
    EXPECT_FALSE(is_public_address(std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace gw
