#pragma once
#include <cmath>

#include "common/json.h"

namespace gw {

// Longest exposure a frame can claim, in seconds (about 116 days). A header value beyond it is
// damage or a placeholder, and two near the largest double would make every total infinite.
inline constexpr double MAX_EXPOSURE_SECONDS = 1e7;

// Whether an exposure in seconds is a usable value: finite, not negative, at most the bound.
inline bool is_sane_exposure(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 && seconds <= MAX_EXPOSURE_SECONDS;
}

// A stored or imported exposure member: null in place of a number that is not a sane exposure,
// anything else as it is.
inline Json sane_exposure(const Json& value) {
    if (value.is_number() && !is_sane_exposure(value.get<double>())) return nullptr;
    return value;
}

}  // namespace gw
