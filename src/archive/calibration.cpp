/*
 * Groups calibration frames that can stand in for one another by building a key from each frame's
 * type rank, settings, temperature and observing night. Frames with equal keys are collected in an
 * ordered map, so the key order gives the output order. Each group gathers its frames' ids and
 * sums their byte sizes.
 */
#include "archive/calibration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>

#include "common/timeutil.h"

namespace gw {

namespace {

int type_rank(const std::string& type) {
    if (type == "bias") return 0;
    if (type == "dark") return 1;
    if (type == "dark-flat") return 2;
    return 3;
}

int digits(const std::string& s, std::size_t at, std::size_t n) {
    int v = 0;
    const auto [p, ec] = std::from_chars(s.data() + at, s.data() + at + n, v);
    // Gives -1 unless all n characters parse as one int, so a malformed field fails the range
    // checks in night_of.
    return ec == std::errc() && p == s.data() + at + n ? v : -1;
}

// The evening a frame belongs to: its camera date, or the day before when taken before noon.
std::optional<std::string> night_of(const std::optional<std::string>& date_obs) {
    if (!date_obs || date_obs->size() < 13) return std::nullopt;
    const std::string& d = *date_obs;
    const int y = digits(d, 0, 4), m = digits(d, 5, 2), day = digits(d, 8, 2), h = digits(d, 11, 2);
    // A date whose fields cannot be read keeps its first ten characters unchanged as the night.
    if (y < 0 || m < 1 || m > 12 || day < 1 || day > days_in_month(y, m) || h < 0)
        return d.substr(0, 10);
    std::int64_t days = days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(day));
    // A frame taken at hour 03 belongs to the previous day's evening; hour 12 and later keep the
    // camera date.
    if (h < 12) --days;
    return civil_date_text(days);
}

}  // namespace

std::vector<CalibrationGroup> group_calibration(const std::vector<CalibrationFrame>& frames) {
    using Key =
        std::tuple<int, std::optional<double>, std::optional<std::string>, std::optional<double>,
                   std::optional<double>, std::optional<double>, std::optional<long long>,
                   std::optional<long long>, std::optional<std::string>>;
    std::map<Key, CalibrationGroup> groups;
    for (const auto& f : frames) {
        CalibrationGroup g;
        g.type = f.calib_type;
        g.exposure = f.exposure;
        if (g.type == "flat" || g.type == "dark-flat") g.filter = f.filter;
        g.gain = f.gain;
        g.offset = f.offset;
        if (f.set_temp)
            g.temperature = f.set_temp;
        else if (f.ccd_temp)
            g.temperature = std::round(*f.ccd_temp);
        g.xbin = f.xbin;
        g.ybin = f.ybin;
        g.night = night_of(f.date_obs);
        const Key key{type_rank(g.type), g.exposure, g.filter, g.gain, g.offset,
                      g.temperature,     g.xbin,     g.ybin,   g.night};
        // try_emplace keeps the first frame's fields; later frames with the same key only add
        // their id and size, so ids stay in input order.
        auto [it, fresh] = groups.try_emplace(key, std::move(g));
        it->second.ids.push_back(f.id);
        it->second.bytes += f.file_size.value_or(0);
    }
    std::vector<CalibrationGroup> out;
    out.reserve(groups.size());
    for (auto& [key, g] : groups) out.push_back(std::move(g));
    return out;
}

}  // namespace gw
