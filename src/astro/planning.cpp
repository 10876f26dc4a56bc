#include "astro/planning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "astro/astro.h"

namespace gw {

namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;

constexpr microseconds STEP = minutes{10};
constexpr long long MAX_YEAR = 9999;
// Offsets beyond this cannot land inside the supported years; refusing them early also keeps
// the arithmetic in minutes far from overflow.
constexpr long long MAX_OFFSET_MIN = 10000LL * 366 * 24 * 60;

void check_range(Instant t) {
    const int year = civil_time(t).year;
    if (year < 1 || year > MAX_YEAR) throw std::out_of_range("date value out of range");
}

// An unsigned 128-bit number as two 64-bit halves (MSVC has no 128-bit integer type).
struct U128 {
    std::uint64_t hi = 0, lo = 0;
};

U128 mul_64x64(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a_lo = a & 0xffffffffu, a_hi = a >> 32;
    const std::uint64_t b_lo = b & 0xffffffffu, b_hi = b >> 32;
    const std::uint64_t ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
    const std::uint64_t mid = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
    return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xffffffffu)};
}

// x >> sh and x << sh for 0 <= sh < 128.
U128 shr(U128 x, int sh) {
    if (sh == 0) return x;
    if (sh >= 64) return {0, x.hi >> (sh - 64)};
    return {x.hi >> sh, (x.lo >> sh) | (x.hi << (64 - sh))};
}

U128 shl(U128 x, int sh) {
    if (sh == 0) return x;
    if (sh >= 64) return {x.lo << (sh - 64), 0};
    return {(x.hi << sh) | (x.lo >> (64 - sh)), x.lo << sh};
}

bool bit(U128 x, int i) {
    return ((i >= 64 ? x.hi >> (i - 64) : x.lo >> i) & 1u) != 0;
}

// Whether any of the bits below i (0 < i <= 128) is set.
bool any_below(U128 x, int i) {
    if (i >= 128) return x.hi != 0 || x.lo != 0;
    if (i > 64) return x.lo != 0 || (x.hi & ((std::uint64_t{1} << (i - 64)) - 1)) != 0;
    if (i == 64) return x.lo != 0;
    return (x.lo & ((std::uint64_t{1} << i) - 1)) != 0;
}

// d * frac rounded to the nearest microsecond, an exact tie to the even count. frac is in [0, 1]
// and d at most a few hundred million microseconds, so the exact product fits 128 bits.
microseconds scale(microseconds d, double frac) {
    if (!(frac > 0.0)) return microseconds{0};
    int exp = 0;
    const double mant = std::frexp(frac, &exp);  // frac = mant * 2^exp, mant in [0.5, 1)
    const auto m53 = static_cast<std::uint64_t>(std::ldexp(mant, 53));
    exp -= 53;  // frac = m53 * 2^exp exactly
    const bool neg = d.count() < 0;
    const auto ud = static_cast<std::uint64_t>(neg ? -d.count() : d.count());
    const U128 prod = mul_64x64(ud, m53);
    U128 q;
    if (exp >= 0) {
        q = exp >= 128 ? U128{} : shl(prod, exp);
    } else if (-exp >= 127) {
        q = U128{};
    } else {
        const int sh = -exp;
        q = shr(prod, sh);
        // The remainder against one half: the bit below the cut, then whether anything follows.
        if (bit(prod, sh - 1) && (any_below(prod, sh - 1) || (q.lo & 1u))) {
            if (++q.lo == 0) ++q.hi;
        }
    }
    const auto count = static_cast<long long>(q.lo);
    return microseconds{neg ? -count : count};
}

}  // namespace

Instant local_utc(long long y, long long m, long long d, long long tz_min, int hh, int mm) {
    if (y < 1 || y > MAX_YEAR)
        throw std::invalid_argument("year " + std::to_string(y) + " is out of range");
    if (m < 1 || m > 12) throw std::invalid_argument("month must be in 1..12");
    using namespace std::chrono;
    const year_month_day ymd{year{static_cast<int>(y)}, month{static_cast<unsigned>(m)},
                             day{d < 1 || d > 31 ? 0u : static_cast<unsigned>(d)}};
    if (!ymd.ok()) throw std::invalid_argument("day is out of range for month");
    if (tz_min > MAX_OFFSET_MIN || tz_min < -MAX_OFFSET_MIN)
        throw std::out_of_range("date value out of range");
    const Instant t = Instant{sys_days{ymd}} + hours{hh} + minutes{mm} - minutes{tz_min};
    check_range(t);
    return t;
}

SunAltFn make_sun_alt_fn(double lat, double lon) {
    return [lat, lon](Instant t) {
        const double jd = julian_day(t);
        const auto [ra, dec] = sun_ra_dec(jd);
        return altaz(ra, dec, jd, lat, lon, true).first;
    };
}

std::pair<std::optional<Instant>, std::optional<Instant>> find_twilight(const SunAltFn& sun_alt_fn,
                                                                        Instant t_start,
                                                                        Instant t_end,
                                                                        double level) {
    const auto f = [&](Instant t) { return sun_alt_fn(t) - level; };
    std::optional<Instant> dusk, dawn;
    Instant t = t_start;
    double prev = f(t_start);
    while (t < t_end) {
        const Instant nxt = std::min(t + STEP, t_end);
        const double cur = f(nxt);
        if (prev > 0.0 && cur <= 0.0) {
            dusk = t + scale(nxt - t, prev / (prev - cur));
            double p = cur;
            Instant u = nxt;
            while (u < t_end) {
                const Instant n = std::min(u + STEP, t_end);
                const double c = f(n);
                if (p <= 0.0 && c > 0.0) {
                    dawn = u + scale(n - u, -p / (c - p));
                    break;
                }
                p = c;
                u = n;
            }
            break;
        }
        prev = cur;
        t = nxt;
    }
    return {dusk, dawn};
}

NightWindow night_window(long long y, long long m, long long d, long long tz_min, double lat,
                         double lon) {
    NightWindow w;
    w.t_start = local_utc(y, m, d, tz_min, 12);
    w.t_end = w.t_start + hours{30};
    check_range(w.t_end);
    // The four searches sample the same instants (t_start + k * 10 minutes): each altitude is
    // computed once.
    const SunAltFn sun_alt = make_sun_alt_fn(lat, lon);
    std::vector<std::optional<double>> memo(static_cast<std::size_t>((w.t_end - w.t_start) / STEP) +
                                            1);
    const SunAltFn f = [&](Instant t) {
        const auto k = static_cast<std::size_t>((t - w.t_start) / STEP);
        if ((t - w.t_start) % STEP != microseconds{0} || k >= memo.size()) return sun_alt(t);
        if (!memo[k]) memo[k] = sun_alt(t);
        return *memo[k];
    };
    std::tie(w.sunset, w.sunrise) = find_twilight(f, w.t_start, w.t_end, 0.0);
    for (const TwilightLevel& level : TWILIGHT_LEVELS) {
        const auto [dk, dn] = find_twilight(f, w.t_start, w.t_end, level.sun_alt);
        if (dk && dn) {
            w.dusk = *dk;
            w.dawn = *dn;
            w.level = level.name;
            return w;
        }
    }
    w.dusk = local_utc(y, m, d, tz_min, 20);
    w.dawn = local_utc(y, m, d, tz_min, 4) + hours{24};
    w.level = "fallback";
    return w;
}

}  // namespace gw
