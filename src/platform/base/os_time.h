#pragma once
#include <ctime>

namespace gw {

// Thread-safe breakdowns of a time; false when the time cannot be represented.
bool local_time(std::time_t t, std::tm& out);
bool utc_time(std::time_t t, std::tm& out);

}  // namespace gw
