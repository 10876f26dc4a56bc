/*
 * Parses observation dates from header values in two ways. parse_date_obs normalises ISO or
 * slash-separated dates with a clock time into fixed YYYY-MM-DDTHH:MM:SS text, dropping any
 * fraction. date_epoch reads a strict ISO date-time, with optional fraction and UTC offset, into
 * seconds since the epoch. It uses the offset when one is given and the computer's time zone
 * otherwise. The cursor helpers digits and take advance a shared index and leave it unmoved on a
 * mismatch.
 */
#include "archive/fits_dates.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "archive/fits_text.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "common/unicode.h"

namespace gw {

namespace {

using fits_detail::is_ascii_digit;

// Reads exactly `n` digits at `i`, advancing it.
std::optional<int> digits(std::string_view s, size_t& i, size_t n) {
    // Fails on a short string or any non-digit and leaves i unmoved. Four digits give at most
    // 9999, so v cannot overflow.
    if (i + n > s.size()) return std::nullopt;
    int v = 0;
    for (size_t k = i; k < i + n; ++k) {
        if (!is_ascii_digit(s[k])) return std::nullopt;
        v = v * 10 + (s[k] - '0');
    }
    i += n;
    return v;
}

bool take(std::string_view s, size_t& i, char c) {
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

struct Clock {
    int hour, minute, second;
};

// "HH:MM" with optional ":SS", after a T or one white-space character.
std::optional<Clock> time_part(std::string_view s, size_t i) {
    // A date with no time part is refused here, so parse_date_obs needs both a date and a clock
    // time.
    if (i >= s.size() || !(s[i] == 'T' || is_space(s[i]))) return std::nullopt;
    ++i;
    const auto hour = digits(s, i, 2);
    if (!hour || !take(s, i, ':')) return std::nullopt;
    const auto minute = digits(s, i, 2);
    if (!minute) return std::nullopt;
    int second = 0;
    size_t j = i;
    // Seconds are tried on the copy j, so a colon without two digits after it is ignored. Nothing
    // after the time is checked, so trailing text is accepted.
    if (take(s, j, ':'))
        if (const auto sec = digits(s, j, 2)) second = *sec;
    return Clock{*hour, *minute, second};
}

std::string two(int v) {
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

std::string fixed_form(int year, int month, int day, const Clock& t) {
    std::string y = std::to_string(year);
    // Pads years under 1000 to four digits; digits never yields more than four.
    y.insert(0, 4 - y.size(), '0');
    return y + "-" + two(month) + "-" + two(day) + "T" + two(t.hour) + ":" + two(t.minute) + ":" +
           two(t.second);
}

struct Instant {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int micro = 0;
    std::optional<int> offset_seconds;
};

// Fraction of a second after '.' or ',': one or more digits, microseconds kept.
bool fraction(std::string_view s, size_t& i, int& micro) {
    if (!(take(s, i, '.') || take(s, i, ','))) return true;
    const size_t start = i;
    micro = 0;
    while (i < s.size() && is_ascii_digit(s[i])) {
        // Digits past the sixth are read but dropped, and shorter fractions are scaled up: ".5"
        // gives 500000 microseconds.
        if (i - start < 6) micro = micro * 10 + (s[i] - '0');
        ++i;
    }
    // A separator with no digits after it makes the whole text fail.
    if (i == start) return false;
    for (size_t k = i - start; k < 6; ++k) micro *= 10;
    return true;
}

// "+HH:MM", "+HHMM" or "+HH:MM:SS[.f]" east of UTC (or "-" west).
bool utc_offset(std::string_view s, size_t& i, Instant& out) {
    if (i >= s.size()) return true;
    if (s[i] != '+' && s[i] != '-') return false;
    const int sign = s[i++] == '-' ? -1 : 1;
    const auto hh = digits(s, i, 2);
    if (!hh) return false;
    const bool colon = take(s, i, ':');
    const auto mm = digits(s, i, 2);
    if (!mm) return false;
    int ss = 0, micro = 0;
    if (colon && take(s, i, ':')) {
        const auto sec = digits(s, i, 2);
        if (!sec || !fraction(s, i, micro)) return false;
        ss = *sec;
    }
    // For example, "+05:30" gives 19800 seconds. Minutes or seconds over 59, and a total of a day
    // or more, are refused.
    if (*mm > 59 || ss > 59) return false;
    const int total = *hh * 3600 + *mm * 60 + ss;
    if (total >= 86400) return false;
    out.offset_seconds = sign * total;
    return true;
}

std::optional<Instant> read_iso(std::string_view s) {
    Instant t;
    size_t i = 0;
    const auto year = digits(s, i, 4);
    if (!year || !take(s, i, '-')) return std::nullopt;
    const auto month = digits(s, i, 2);
    if (!month || !take(s, i, '-')) return std::nullopt;
    const auto day = digits(s, i, 2);
    if (!day) return std::nullopt;
    t.year = *year;
    t.month = *month;
    t.day = *day;
    if (i < s.size()) {
        if (!(s[i] == 'T' || s[i] == ' ')) return std::nullopt;
        ++i;
        const auto hour = digits(s, i, 2);
        if (!hour || !take(s, i, ':')) return std::nullopt;
        const auto minute = digits(s, i, 2);
        if (!minute) return std::nullopt;
        t.hour = *hour;
        t.minute = *minute;
        if (take(s, i, ':')) {
            const auto second = digits(s, i, 2);
            if (!second || !fraction(s, i, t.micro)) return std::nullopt;
            t.second = *second;
        }
        if (!utc_offset(s, i, t)) return std::nullopt;
    }
    // Any leftover text, such as a trailing letter, refuses the whole value.
    if (i != s.size()) return std::nullopt;
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

// Seconds since the epoch of a wall-clock reading in this computer's time zone.
std::optional<std::int64_t> local_seconds(const Instant& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    tm.tm_wday = -1;  // stays -1 only when mktime fails
    const std::time_t secs = std::mktime(&tm);
    // mktime returns -1 both for one second before the epoch and on failure; only an unchanged
    // tm_wday tells the two apart.
    if (secs == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
    return static_cast<std::int64_t>(secs);
}

}  // namespace

std::optional<std::string> parse_date_obs(const Json& value) {
    const auto raw = fits_detail::parser_text(value);
    if (!raw) return std::nullopt;
    const std::string trimmed = unicode_trim(*raw);
    std::string_view s = trimmed;
    // Everything from the first dot on is cut, so fractions of a second never reach the parsing
    // below.
    s = s.substr(0, s.find('.'));

    size_t i = 0;
    if (const auto year = digits(s, i, 4)) {
        if (!take(s, i, '-')) return std::nullopt;
        const auto month = digits(s, i, 2);
        if (!month || !take(s, i, '-')) return std::nullopt;
        const auto day = digits(s, i, 2);
        if (!day) return std::nullopt;
        const auto t = time_part(s, i);
        if (!t) return std::nullopt;
        return fixed_form(*year, *month, *day, *t);
    }
    // Without a leading four-digit year, the text is tried as NN/NN/YYYY.
    i = 0;
    const auto first = digits(s, i, 2);
    if (!first || !take(s, i, '/')) return std::nullopt;
    const auto second = digits(s, i, 2);
    if (!second || !take(s, i, '/')) return std::nullopt;
    const auto year = digits(s, i, 4);
    if (!year) return std::nullopt;
    const auto t = time_part(s, i);
    if (!t) return std::nullopt;
    // Only a first field above 12 is read as the day: 25/03 is day then month, 03/04 is month then
    // day. Neither field's range is checked.
    const bool day_first = *first > 12;
    return fixed_form(*year, day_first ? *second : *first, day_first ? *first : *second, *t);
}

std::optional<double> date_epoch(const Json& value) {
    const auto raw = fits_detail::parser_text(value);
    if (!raw || raw->empty()) return std::nullopt;
    std::string text;
    for (char c : *raw) {
        // A Z anywhere becomes +00:00, so a value ending in Z reads as UTC.
        if (c == 'Z')
            text += "+00:00";
        else
            text += c;
    }
    const auto t = read_iso(text);
    if (!t) return std::nullopt;
    if (t->offset_seconds) {
        // With an offset, the wall-clock reading is turned into UTC by hand: 12:00+02:00 subtracts
        // 7200 seconds, giving 10:00 UTC.
        const std::int64_t secs = days_from_civil(t->year, t->month, t->day) * 86400 +
                                  t->hour * 3600 + t->minute * 60 + t->second - *t->offset_seconds;
        // Microseconds are added as integers before dividing by 1e6, so the only rounding is that
        // single division.
        return static_cast<double>(secs * 1000000 + t->micro) / 1e6;
    }
    const auto secs = local_seconds(*t);
    if (!secs) return std::nullopt;
    return static_cast<double>(*secs) + t->micro / 1e6;
}

}  // namespace gw
