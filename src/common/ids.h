#pragma once
#include <string>

namespace gw {

// The 32 lower-case hexadecimal digits of a random version 4 UUID.
std::string uuid4_hex();

}  // namespace gw
