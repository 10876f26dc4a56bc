/*
 * Turns a JSON horizon profile into a CeilLookup of 720 half-degree bins, and finds the longest
 * run of true flags. ceil_lookup checks the shape once. Each later lookup maps an azimuth to a bin
 * through profile_bin, and a bin that is not a number raises its error only when that bin is
 * actually read.
 */
#include "astro/horizon.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "astro/astro.h"
#include "common/log.h"
#include "common/numfmt.h"

namespace gw {

int profile_bin(double az) {
    // 359.9° gives bin 719. A tiny negative azimuth gives 360.0 and so index 720, which the clamp
    // folds back to 719.
    const int i = static_cast<int>(floor_mod(az, 360.0) / BIN_DEG);
    return i >= PROFILE_BINS ? PROFILE_BINS - 1 : i;
}

double CeilLookup::operator()(double az) const {
    // An unpainted profile answers every azimuth with the nothing-blocks value.
    if (bins_.empty()) return nothing_blocks_;
    const double v = bins_[static_cast<std::size_t>(profile_bin(az))];
    if (std::isnan(v)) throw std::invalid_argument("horizon profile value is not a number");
    return v;
}

CeilLookup CeilLookup::rounded(int ndigits) const {
    std::vector<double> bins = bins_;
    // The nothing-blocks value is rounded too, so every answer of the rounded lookup shares one
    // precision.
    for (double& v : bins) v = round_to(v, ndigits);  // NaN stays NaN
    return {std::move(bins), round_to(nothing_blocks_, ndigits)};
}

CeilLookup ceil_lookup(const Json& profile, double nothing_blocks) {
    if (!profile.is_array() || profile.empty()) return {{}, nothing_blocks};
    if (profile.size() != static_cast<std::size_t>(PROFILE_BINS)) {
        get_logger("app.nightcalc")
            ->warn(
                "ignoring a corrupt obstruction profile ({} values, expected {}) - nothing will "
                "block",
                profile.size(), PROFILE_BINS);
        return {{}, nothing_blocks};
    }
    std::vector<double> bins;
    bins.reserve(PROFILE_BINS);
    // Null bins take the nothing-blocks value. Any other non-number becomes NaN, so building never
    // fails and operator() throws later.
    for (const Json& v : profile) {
        if (v.is_null())
            bins.push_back(nothing_blocks);
        else if (v.is_number())
            bins.push_back(v.get<double>());
        else
            bins.push_back(std::numeric_limits<double>::quiet_NaN());
    }
    return {std::move(bins), nothing_blocks};
}

std::optional<std::pair<int, int>> longest_run(const std::vector<bool>& flags) {
    std::optional<std::pair<int, int>> best;
    std::optional<int> start;
    const int n = static_cast<int>(flags.size());
    // The loop runs to n inclusive, so the false sentinel closes a run that reaches the last flag.
    for (int i = 0; i <= n; ++i) {
        const bool f = i < n && flags[static_cast<std::size_t>(i)];
        if (f) {
            if (!start) start = i;
        } else if (start) {
            // Strict > keeps the earliest of equal runs. For flags 1,1,0,1,1 the result is (0,2),
            // not (3,5).
            if (!best || i - *start > best->second - best->first) best = std::pair{*start, i};
            start.reset();
        }
    }
    return best;
}

}  // namespace gw
