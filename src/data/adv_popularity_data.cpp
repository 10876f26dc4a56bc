/*
 * Defines the advanced popularity table and a first-match linear lookup returning 0 for unknown
 * ids.
 */
#include "data/adv_popularity_data.h"

namespace gw {

const std::array<AdvPopularityEntry, ADV_POPULARITY_COUNT> ADV_POPULARITY{};

int adv_popularity_of(std::string_view id) {
    for (const auto& e : ADV_POPULARITY)
        if (e.id == id) return e.score;
    return 0;
}

}  // namespace gw
