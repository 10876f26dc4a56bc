#pragma once
#include <optional>
#include <utility>
#include <vector>

#include "common/json.h"

// Horizon profiles: one altitude per half degree of azimuth from north, or empty (not painted).
namespace gw {

constexpr int PROFILE_BINS = 720;
constexpr double BIN_DEG = 360.0 / PROFILE_BINS;
constexpr double NO_BLOCK = -90.0;
// The upper profile's "nothing blocks" value: open up to the zenith.
constexpr double OPEN_TOP = 90.0;

// The profile value met at an azimuth. Null bins, an empty profile and a profile of the wrong
// length give the "nothing blocks" value.
class CeilLookup {
  public:
    CeilLookup(std::vector<double> bins, double nothing_blocks)
        : bins_(std::move(bins)), nothing_blocks_(nothing_blocks) {}

    // Throws std::invalid_argument when the bin met holds something other than a number or null.
    double operator()(double az) const;
    bool painted() const { return !bins_.empty(); }
    // The same lookup giving its values rounded to `ndigits` decimals.
    CeilLookup rounded(int ndigits) const;

  private:
    std::vector<double>
        bins_;  // empty, or PROFILE_BINS values; NaN marks a value that is not a number
    double nothing_blocks_;
};

// `profile` is a JSON array (or null). A non-empty array of another length than PROFILE_BINS is
// logged as corrupt on "app.nightcalc" and blocks nothing. Use OPEN_TOP for the upper profile.
CeilLookup ceil_lookup(const Json& profile, double nothing_blocks = NO_BLOCK);

// Bin of an azimuth: the floor modulo of a tiny negative azimuth gives 360.0, which stays in the
// last bin.
int profile_bin(double az);

// Longest run of true flags as a half-open index range; the earliest among equals; absent when
// no flag is true.
std::optional<std::pair<int, int>> longest_run(const std::vector<bool>& flags);

}  // namespace gw
