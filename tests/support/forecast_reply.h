#pragma once
#include <cstddef>
#include <cstdint>

#include "common/json.h"

namespace gw::test {

// 2026-12-16T00:00Z, the first hour of the replies below.
inline constexpr std::int64_t FORECAST_START = 1797379200;

// A reply of an Open-Meteo-compatible service: `hours` hours from FORECAST_START, times as the
// service writes them ("YYYY-MM-DDTHH:MM"). Hour i has total cover i % 101, low 10, mid 20, high
// 30 (null at hour 5), humidity 85, dew point -2.5 and wind 7.2.
Json forecast_reply(std::size_t hours = 96);

}  // namespace gw::test
