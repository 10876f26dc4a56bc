#pragma once
#include <cstdint>
#include <string>

namespace gw {

// Seconds since the Unix epoch, with the fraction.
double epoch_now();
// "YYYY-MM-DDTHH:MM:SS" in UTC, without a zone: the form of every instant the program stamps.
std::string utc_iso(std::int64_t epoch_seconds);
std::string utc_now_iso();

}  // namespace gw
