#include <algorithm>

#include "data/adv_popularity_data.h"

namespace gw {

int adv_popularity_of(std::string_view id) {
    // The table is kept in byte order of the id.
    auto it =
        std::lower_bound(ADV_POPULARITY.begin(), ADV_POPULARITY.end(), id,
                         [](const AdvPopularityEntry& e, std::string_view k) { return e.id < k; });
    return it != ADV_POPULARITY.end() && it->id == id ? it->score : 0;
}

}  // namespace gw
