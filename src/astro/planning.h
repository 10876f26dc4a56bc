#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "astro/instant.h"

// The night that begins on the evening of a local date: sunset, sunrise and the dusk and dawn of
// the darkest twilight the site reaches.
namespace gw {

struct TwilightLevel {
    const char* name;
    double sun_alt;
};

// Tried in this order; the first with both a dusk and a dawn gives the night.
constexpr TwilightLevel TWILIGHT_LEVELS[] = {
    {"astronomical", -18.0}, {"nautical", -12.0}, {"civil", -6.0}};

struct NightWindow {
    std::optional<Instant> sunset;
    std::optional<Instant> sunrise;
    Instant dusk;
    Instant dawn;
    std::string level;  // a twilight level's name or "fallback"
    Instant t_start;    // local noon of the date
    Instant t_end;      // t_start + 30 hours
};

using SunAltFn = std::function<double(Instant)>;

// UTC instant of the local wall time y-m-d hh:mm, local = UTC + tz_min minutes.
// Throws std::invalid_argument for an impossible date and std::out_of_range when the
// instant falls outside the years 1 to 9999.
Instant local_utc(long long y, long long m, long long d, long long tz_min, int hh, int mm = 0);

// The Sun's apparent altitude at the site as a function of a UTC instant.
SunAltFn make_sun_alt_fn(double lat, double lon);

// First downward crossing of `level` after t_start and the first upward crossing after it,
// from samples every 10 minutes up to and including t_end, interpolated linearly.
std::pair<std::optional<Instant>, std::optional<Instant>> find_twilight(const SunAltFn& sun_alt_fn,
                                                                        Instant t_start,
                                                                        Instant t_end,
                                                                        double level);

NightWindow night_window(long long y, long long m, long long d, long long tz_min, double lat,
                         double lon);

}  // namespace gw
