#pragma once
#include <cstdint>
#include <string>

namespace gw {

// Seconds since the Unix epoch, with the fraction.
double epoch_now();
// "YYYY-MM-DDTHH:MM:SS" in UTC, without a zone: the form of every instant the program stamps.
std::string utc_iso(std::int64_t epoch_seconds);
std::string utc_now_iso();

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1-12, day 1-31).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
// "YYYY-MM-DD" of the date that many days from 1970-01-01 (the inverse of days_from_civil).
std::string civil_date_text(std::int64_t days);
bool is_leap(int y);
// The number of days of the month (1-12) in that year.
int days_in_month(int y, int m);

}  // namespace gw
