#pragma once
#include <string>
#include <string_view>

namespace gw::test {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace gw::test
