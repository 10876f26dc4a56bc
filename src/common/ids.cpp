/*
 * Builds a random version 4 UUID as hexadecimal text from a per-thread 64-bit generator, so
 * threads never share generator state.
 */
#include "common/ids.h"

#include <cstdint>
#include <random>

namespace gw {

std::string uuid4_hex() {
    static thread_local std::mt19937_64 rng{
        std::random_device{}() ^ (static_cast<std::uint64_t>(std::random_device{}()) << 32)};
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t r = rng();
        // Each draw fills eight bytes, lowest byte first; two draws make the 16.
        for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* HEX = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        out += HEX[b >> 4];
        out += HEX[b & 0x0F];
    }
    return out;
}

}  // namespace gw
