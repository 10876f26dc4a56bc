#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace gw {

struct AdvPopularityEntry {
    std::string_view id;
    int score;
};

// Advanced-catalogue id to score, in ascending byte order of the id.
inline constexpr std::size_t ADV_POPULARITY_COUNT = 7408;
extern const std::array<AdvPopularityEntry, ADV_POPULARITY_COUNT> ADV_POPULARITY;

// Score of an advanced id, 0 when it has none.
int adv_popularity_of(std::string_view id);

}  // namespace gw
