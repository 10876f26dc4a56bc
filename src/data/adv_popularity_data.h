#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace gw {

struct AdvPopularityEntry {
    std::string_view id;
    int score;
};

// Advanced-catalogue id to score, in ascending byte order of the id. The keys are the ids of
// app/data/openned.csv. Ten scores come from an online target-popularity listing; all others are
// estimates: tools/popularity.py ranks the OpenNGC entries by magnitude, size, type, names and
// declination, and gives the scores by rank along a fixed curve.
inline constexpr std::size_t ADV_POPULARITY_COUNT = 7408;
extern const std::array<AdvPopularityEntry, ADV_POPULARITY_COUNT> ADV_POPULARITY;

// Score of an advanced id, 0 when it has none.
int adv_popularity_of(std::string_view id);

}  // namespace gw
