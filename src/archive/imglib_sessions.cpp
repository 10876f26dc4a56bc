#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/fits_dates.h"
#include "archive/imglib.h"
#include "archive/imglib_rollup.h"
#include "common/exposure.h"
#include "common/numfmt.h"

namespace gw {
namespace imglib_detail {

const std::string& text_field(const Json& rec, const char* key) {
    static const std::string EMPTY;
    const auto it = rec.find(key);
    return it != rec.end() && it->is_string() ? it->get_ref<const std::string&>() : EMPTY;
}

double exposure_of(const Json& image) {
    const auto it = image.find("exposure");
    return it != image.end() && it->is_number() && is_sane_exposure(it->get<double>())
               ? it->get<double>()
               : 0.0;
}

namespace {
void add_entry(Json& rollup, const std::string& key, double exposure) {
    auto it = rollup.find(key);
    if (it == rollup.end()) {
        rollup[key] = Json{{"n", 1}, {"exposure", exposure}};
        return;
    }
    (*it)["n"] = (*it)["n"].get<long long>() + 1;
    (*it)["exposure"] = (*it)["exposure"].get<double>() + exposure;
}
}  // namespace

void add_to_rollups(Json& types, Json& filters, const Json& image) {
    const double exposure = exposure_of(image);
    const std::string& type = text_field(image, "imagetyp");
    const std::string& filter = text_field(image, "filter");
    add_entry(types, type.empty() ? std::string("light") : type, exposure);
    add_entry(filters, filter.empty() ? std::string("?") : filter, exposure);
}

void round_rollup(Json& rollup) {
    for (auto& [key, entry] : rollup.items())
        entry["exposure"] = round_to(entry["exposure"].get<double>(), 1);
}

}  // namespace imglib_detail

namespace {

using namespace imglib_detail;

Json open_session(const Json& start, const Json& end, long long n, double exposure, bool undated) {
    Json s = Json::object();
    s["start"] = start;
    s["end"] = end;
    s["n_images"] = n;
    s["exposure"] = exposure;
    if (undated) s["undated"] = true;
    s["types"] = Json::object();
    s["filters"] = Json::object();
    return s;
}

Json date_of(const Json& image) {
    const auto it = image.find("date_obs");
    return it == image.end() ? Json(nullptr) : *it;
}

}  // namespace

Json compute_sessions(const Json& images) {
    struct Dated {
        double t;
        const Json* image;
    };
    std::vector<Dated> dated;
    std::vector<const Json*> undated;
    for (const auto& image : images) {
        if (auto t = date_epoch(date_of(image)))
            dated.push_back({*t, &image});
        else
            undated.push_back(&image);
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const Dated& a, const Dated& b) { return a.t < b.t; });

    Json sessions = Json::array();
    double latest = 0.0;
    for (const auto& [t, image] : dated) {
        const double exposure = exposure_of(*image);
        if (sessions.empty() || !(t - latest < SESSION_GAP_S)) {
            sessions.push_back(open_session(date_of(*image), date_of(*image), 1, exposure, false));
        } else {
            Json& s = sessions.back();
            s["n_images"] = s["n_images"].get<long long>() + 1;
            s["exposure"] = s["exposure"].get<double>() + exposure;
            s["end"] = date_of(*image);
        }
        latest = t;
        Json& s = sessions.back();
        add_to_rollups(s["types"], s["filters"], *image);
    }
    if (!undated.empty()) {
        double total = 0.0;
        for (const Json* image : undated) total += exposure_of(*image);
        Json s =
            open_session(nullptr, nullptr, static_cast<long long>(undated.size()), total, true);
        for (const Json* image : undated) add_to_rollups(s["types"], s["filters"], *image);
        sessions.push_back(std::move(s));
    }
    for (auto& s : sessions) {
        round_rollup(s["types"]);
        round_rollup(s["filters"]);
    }
    return sessions;
}

std::optional<Json> session_for_image(const Json& images, const Json& new_image) {
    Json all = Json::array();
    if (images.is_array())
        for (const auto& image : images) all.push_back(image);
    all.push_back(new_image);
    Json sessions = compute_sessions(all);

    const auto t = date_epoch(date_of(new_image));
    if (!t) {
        for (auto& s : sessions)
            if (s.contains("undated")) return std::move(s);
        return std::nullopt;
    }
    std::optional<std::size_t> best;
    double best_diff = 0.0;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const auto end = date_epoch(sessions[i]["end"]);
        if (!end) continue;
        const double diff = std::fabs(*end - *t);
        if (!best || diff < best_diff) {
            best = i;
            best_diff = diff;
        }
    }
    if (!best) return std::nullopt;
    return std::move(sessions[*best]);
}

std::optional<std::string> session_start_for(const ImageTable& dates, const Json& new_date) {
    const auto t_new = date_epoch(new_date);
    if (!t_new) return std::nullopt;  // the undated session has no start
    const std::size_t col = dates.column("date_obs");
    constexpr std::size_t NEW = static_cast<std::size_t>(-1);

    // Every dated frame with its timestamp, the new one last (so after equal timestamps).
    std::vector<std::pair<double, std::size_t>> dated;
    std::unordered_map<std::string_view, std::optional<double>> seen;
    for (std::size_t row = 0; col != ImageTable::npos && row < dates.rows(); ++row) {
        const Cell& c = dates.at(row, col);
        std::optional<double> t;
        if (c.is_text()) {
            const auto [it, added] = seen.try_emplace(dates.text_of(c));
            if (added) it->second = date_epoch(Json(std::string(it->first)));
            t = it->second;
        } else if (c.is_number()) {
            t = date_epoch(dates.value(c));
        }
        if (t) dated.emplace_back(*t, row);
    }
    dated.emplace_back(*t_new, NEW);
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Sessions as (first frame, timestamp of the last); the nearest end wins, the earlier on ties.
    std::vector<std::pair<std::size_t, double>> sessions;
    double latest = 0.0;
    for (const auto& [t, row] : dated) {
        if (sessions.empty() || !(t - latest < SESSION_GAP_S))
            sessions.emplace_back(row, t);
        else
            sessions.back().second = t;
        latest = t;
    }
    std::optional<std::size_t> best;
    double best_diff = 0.0;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const double diff = std::fabs(sessions[i].second - *t_new);
        if (!best || diff < best_diff) {
            best = i;
            best_diff = diff;
        }
    }
    const std::size_t first = sessions[*best].first;
    if (first == NEW)
        return new_date.is_string() ? std::optional<std::string>(new_date.get<std::string>())
                                    : std::nullopt;
    const Cell& start = dates.at(first, col);
    if (!start.is_text()) return std::nullopt;
    return std::string(dates.text_of(start));
}

}  // namespace gw
