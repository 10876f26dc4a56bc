/*
 * Prefers a set, non-empty variable over the fallback, then strips trailing slashes, stopping at
 * one character so "/" stays.
 */
#include "common/service_base.h"

#include <cstdlib>

namespace gw {

std::string service_base_from_env(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    std::string base = value && *value ? std::string(value) : std::move(fallback);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace gw
