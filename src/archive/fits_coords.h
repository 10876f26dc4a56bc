#pragma once
#include <optional>

#include "common/json.h"

namespace gw {

// Right ascension in hours from a header value or typed text ("10.6847", "00 42 44.3",
// "5h 34.5m", "05:34:31.9", "12,5"); a number is read as hours whatever its size.
// No value for anything unreadable (upper-case H/M/S included).
std::optional<double> parse_ra_hours(const Json& value);

// Declination in degrees ("-5.391", "+41 16 09", "-05°23'28\"", "41:16"); the sign of the text
// applies to the whole value, so "-00 30 00" gives -0.5. No value for anything unreadable.
std::optional<double> parse_dec_deg(const Json& value);

}  // namespace gw
