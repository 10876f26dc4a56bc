/*
 * Groups dated frames into observing sessions and finds the session a new frame's date would join.
 * split_sessions sorts frames by time and ends a session wherever two neighbouring timestamps are
 * at least SESSION_GAP_S apart. session_start_for reads the date_obs cells of the table, adds the
 * new date, splits them into sessions and takes the session whose last frame is nearest the new
 * time. It returns the date text of that session's first frame.
 */
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/fits_dates.h"
#include "archive/imglib.h"

namespace gw {

// Sorts the frames in place and gives each session's exclusive end index into the sorted vector.
// For example, times 0, 100 and 100 + SESSION_GAP_S give ends {2, 3}, and an empty vector gives no
// ends.
std::vector<std::size_t> split_sessions(std::vector<DatedFrame>& frames) {
    // Stable, so frames with equal times keep their input order.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const DatedFrame& a, const DatedFrame& b) { return a.t < b.t; });
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (!(frames[i].t - frames[i - 1].t < SESSION_GAP_S)) ends.push_back(i);
    if (!frames.empty()) ends.push_back(frames.size());
    return ends;
}

std::optional<std::string> session_start_for(const ImageTable& dates, const Json& new_date) {
    const auto t_new = date_epoch(new_date);
    // An unparsable new date yields no start, so the caller treats the frame as undated.
    if (!t_new) return std::nullopt;  // the undated session has no start
    const std::size_t col = dates.column("date_obs");
    constexpr std::size_t NEW = static_cast<std::size_t>(-1);

    // Every dated frame with its timestamp, the new one last (so after equal timestamps).
    std::vector<DatedFrame> dated;
    // Parses each distinct date text once; repeated texts reuse the cached epoch, including a
    // failed parse.
    std::unordered_map<std::string_view, std::optional<double>> seen;
    // With no date_obs column the loop is skipped, and only the new frame is dated.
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
        if (t) dated.push_back({*t, row});
    }
    // Pushed after every row so that, with the stable sort, it falls after rows of an equal time.
    dated.push_back({*t_new, NEW});
    const std::vector<std::size_t> ends = split_sessions(dated);

    // The nearest end wins, the earlier on ties.
    std::size_t best = 0;
    double best_diff = 0.0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        // ends[i] - 1 is the last frame of session i.
        const double diff = std::fabs(dated[ends[i] - 1].t - *t_new);
        // The strict comparison keeps the earlier session when distances tie.
        if (i == 0 || diff < best_diff) {
            best = i;
            best_diff = diff;
        }
    }
    // The first session starts at index 0; any later one starts at the previous session's end.
    const std::size_t first = dated[best == 0 ? 0 : ends[best - 1]].at;
    // When the new frame opens its own session, its own date is the start, but only when that date
    // is text.
    if (first == NEW)
        return new_date.is_string() ? std::optional<std::string>(new_date.get<std::string>())
                                    : std::nullopt;
    const Cell& start = dates.at(first, col);
    // A date stored as a number gives no start text.
    if (!start.is_text()) return std::nullopt;
    return std::string(dates.text_of(start));
}

}  // namespace gw
