#pragma once
#include <string>

namespace gw {

// The base address of an online service: the environment variable `name` when it is set and not
// empty, else `fallback`. Trailing slashes are dropped, since every fixed path below a base
// begins with one.
std::string service_base_from_env(const char* name, std::string fallback);

}  // namespace gw
