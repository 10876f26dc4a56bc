#pragma once
#include <string>
#include <vector>

#include "astro/horizon.h"
#include "astro/nightcalc.h"

namespace gw::test {

// A night query written on one line: site, date, offset and the horizon, in that order.
inline NightQuery night(double lat, double lon, Json elev, std::string date,
                        long long tz_offset_min, Json profile = Json::array(),
                        Json profile_top = Json()) {
    NightQuery q;
    q.lat = lat;
    q.lon = lon;
    q.elev = std::move(elev);
    q.date_local = std::move(date);
    q.tz_offset_min = tz_offset_min;
    q.profile = std::move(profile);
    q.profile_top = std::move(profile_top);
    return q;
}

// No horizon profile: the flat horizon.
inline const Json NO_PROFILE = Json::array();

// A horizon of the same altitude all round.
inline Json constant_profile(double value) {
    return Json(std::vector<double>(PROFILE_BINS, value));
}

// The keys of a JSON object in their order.
inline std::vector<std::string> keys_of(const Json& obj) {
    std::vector<std::string> out;
    for (const auto& [k, v] : obj.items()) out.push_back(k);
    return out;
}

}  // namespace gw::test
