#include "common/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace gw {

namespace {

constexpr double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

double round_exact(double x, int ndigits) {
    // Fixed-precision to_chars rounds the exact binary value, ties to even.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, ndigits);
    if (res.ec != std::errc()) return x;
    double out = x;
    std::from_chars(buf, res.ptr, out);
    return out;
}

}  // namespace

double round_to(double x, int ndigits) {
    if (!std::isfinite(x) || ndigits < 0 || ndigits > 300) return x;
    if (ndigits <= 15) {
        const double scale = POW10[ndigits];
        const double y = x * scale;
        if (std::fabs(y) < 4294967296.0) {
            // Below 2^32 the product's own rounding error is under 5e-7, so away from a tie the
            // rounded product decides the same integer as the exact one, and integer / 10^n is
            // then the double nearest the decimal result. Whole parts by casts, not trunc/round
            // calls (this runs for every number of the night payload); zero keeps its sign.
            const double t = std::copysign(static_cast<double>(static_cast<long long>(y)), y);
            const double frac = std::fabs(y - t);
            if (std::fabs(frac - 0.5) > 1e-6)
                return (frac > 0.5 ? t + std::copysign(1.0, y) : t) / scale;
        }
    }
    return round_exact(x, ndigits);
}

std::string shortest_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci looks like "-d.dddde+XX"
    const auto epos = sci.find('e');
    const int exp10 = std::atoi(sci.c_str() + epos + 1);
    std::string mant = sci.substr(0, epos);
    const bool neg = !mant.empty() && mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    std::string out = neg ? "-" : "";
    if (exp10 >= -4 && exp10 < 16) {
        const int point = exp10 + 1;  // digits before the decimal point
        if (point <= 0) {
            out += "0." + std::string(-point, '0') + digits;
        } else if (point >= static_cast<int>(digits.size())) {
            out += digits + std::string(point - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, point) + "." + digits.substr(point);
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    return out + ebuf;
}

std::optional<double> parse_double(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view t = text;
    if (t.front() == '+') t.remove_prefix(1);
    double value = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), value);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return value;
}

std::optional<long long> parse_int(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view t = text;
    if (t.front() == '+') t.remove_prefix(1);
    long long value = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), value);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return value;
}

}  // namespace gw
