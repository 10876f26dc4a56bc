/*
 * Checks whether a JSON number is whole and places it against the long long range, whichever of
 * nlohmann's three number kinds holds it.
 */
#include "common/json_number.h"

#include <cmath>
#include <limits>

namespace gw {

WholeFit fit_whole(const Json& v, long long& out) {
    constexpr auto MAX = std::numeric_limits<long long>::max();
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        // For example, 9223372036854775808 arrives unsigned and is Above.
        if (u > static_cast<unsigned long long>(MAX)) return WholeFit::Above;
        out = static_cast<long long>(u);
        return WholeFit::Fits;
    }
    if (v.is_number_integer()) {
        // A signed integer always fits, since nlohmann stores it in 64 bits.
        out = v.get<long long>();
        return WholeFit::Fits;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // NaN, infinities and fractions such as 2.5 are NotWhole. `out` is left untouched on every
        // result but Fits.
        if (!std::isfinite(d) || d != std::trunc(d)) return WholeFit::NotWhole;
        // 2^63 is the first double above the range; -2^63 is its lowest member.
        if (d >= 9223372036854775808.0) return WholeFit::Above;
        // -2^63 itself fits; anything lower is Below.
        if (d < -9223372036854775808.0) return WholeFit::Below;
        out = static_cast<long long>(d);
        return WholeFit::Fits;
    }
    return WholeFit::NotWhole;
}

}  // namespace gw
