#pragma once
#include <chrono>

namespace gw {

// A UTC calendar date-time without zone, held to the microsecond.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

struct CivilTime {
    int year, month, day, hour, minute, second;
};

// Calendar fields of an instant; the fraction of a second is dropped.
CivilTime civil_time(Instant t);

// The instant of a valid calendar date-time (checks are the caller's).
Instant make_instant(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace gw
