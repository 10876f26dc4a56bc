#pragma once
#include <string>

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

}  // namespace gw::test
