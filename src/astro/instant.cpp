/*
 * Converts between an Instant and its calendar fields with the std::chrono calendar types,
 * treating days as exactly 86400 seconds.
 */
#include "astro/instant.h"

namespace gw {

CivilTime civil_time(Instant t) {
    using namespace std::chrono;
    // floor, not truncation, so an instant before 1970 with a fraction lands in the earlier second
    // and day.
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    return {static_cast<int>(ymd.year()),
            static_cast<int>(unsigned(ymd.month())),
            static_cast<int>(unsigned(ymd.day())),
            static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()),
            static_cast<int>(hms.seconds().count())};
}

Instant make_instant(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    const sys_days date{year_month_day{std::chrono::year{year}, std::chrono::month(unsigned(month)),
                                       std::chrono::day(unsigned(day))}};
    // The time fields are added as durations, so an hour of 24 carries into the next day.
    return Instant{date} + hours{hour} + minutes{minute} + seconds{second};
}

}  // namespace gw
