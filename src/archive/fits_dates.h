#pragma once
#include <optional>
#include <string>

#include "common/json.h"

namespace gw {

// DATE-OBS in the fixed form "YYYY-MM-DDTHH:MM:SS" from the ISO form (T or a blank before the
// time) or the slash form (day first when the first number exceeds 12, else month first).
// Fractions, zones and offsets are dropped; the clock reading is kept as written. No value for
// a date without a time or any other form. Numbers are not range-checked here.
std::optional<std::string> parse_date_obs(const Json& value);

// Seconds since 1970-01-01T00:00:00 UTC of an ISO 8601 date or date and time ("Z" or an offset
// honoured; without one, local time of this computer, daylight saving included). No value for
// anything that is not a valid date.
std::optional<double> date_epoch(const Json& value);

}  // namespace gw
