// parse_forecast_reply on arbitrary bytes: a forecast it accepts runs hour by hour without a gap,
// within the bounds, and writes back to the same hours.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "forecast/forecast_hours.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto hours = gw::parse_forecast_reply(body);
    if (!hours) return 0;
    if (hours->size() < gw::MIN_FORECAST_HOURS || hours->size() > gw::MAX_FORECAST_HOURS)
        std::abort();
    for (std::size_t i = 1; i < hours->size(); ++i)
        if ((*hours)[i].time != (*hours)[i - 1].time + 3600) std::abort();
    for (const auto& h : *hours)
        for (const auto& v : {h.cloud_cover, h.cloud_low, h.cloud_mid, h.cloud_high, h.humidity,
                              h.dew_point, h.wind_speed})
            if (v && !std::isfinite(*v)) std::abort();
    const auto again = gw::hours_from_hourly(gw::hourly_json(*hours));
    if (!again || again->size() != hours->size()) std::abort();
    return 0;
}
