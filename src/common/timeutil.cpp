/*
 * Converts between epoch seconds, day counts and civil UTC text in the proleptic Gregorian
 * calendar; days_from_civil and civil_date_text share the same March-based 400-year era arithmetic
 * and are inverses.
 */
#include "common/timeutil.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

namespace gw {

double epoch_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string utc_iso(std::int64_t epoch_seconds) {
    using namespace std::chrono;
    const sys_seconds tp{seconds{epoch_seconds}};
    // floor rounds toward negative infinity, so -1 second lands on the previous day at 23:59:59
    // rather than giving a negative time of day.
    const auto day = floor<days>(tp);
    const year_month_day ymd{day};
    const hh_mm_ss hms{tp - day};
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string utc_now_iso() {
    return utc_iso(static_cast<std::int64_t>(std::time(nullptr)));
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so doy needs no leap test; 719468 is the
    // day count from 0000-03-01 to 1970-01-01, so 1970-01-01 gives y = 1969, era 4, yoe 369, doy
    // 306, doe 135080 and then 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string civil_date_text(std::int64_t days) {
    const std::int64_t z = days + 719468;
    // Biasing a negative count by 146096 before dividing makes era round down, which keeps doe
    // within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

bool is_leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
    // m must be 1 to 12, since it indexes DAYS at m - 1.
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

}  // namespace gw
