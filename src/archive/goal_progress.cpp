/*
 * Sums exposure seconds of light frames per object and filter key, skipping frames without a sane
 * exposure. It then walks the goals, turning each matching sum into hours.
 */
#include "archive/goal_progress.h"

#include <algorithm>
#include <map>
#include <utility>

#include "archive/archive_layout.h"
#include "common/exposure.h"
#include "common/text.h"
#include "common/unicode.h"
#include "store/database.h"

namespace gw {

std::string goal_filter_key(const std::string& filter) {
    const std::string t = to_lower(unicode_trim(filter));
    return t.empty() ? "?" : t;
}

GoalReport goal_report(Database& db) {
    std::map<std::pair<std::string, std::string>, double> seconds;
    for (const GoalFrame& f : db.goal_frames()) {
        if (classify_frame(f.imagetyp ? Json(*f.imagetyp) : Json()) != "light") continue;
        if (!f.exposure || !is_sane_exposure(*f.exposure)) continue;
        seconds[{f.object_id, goal_filter_key(f.filter.value_or(""))}] += *f.exposure;
    }
    GoalReport report;
    for (const Goal& g : db.goals()) {
        const auto it = seconds.find({g.object_id, goal_filter_key(g.filter)});
        const double have = it == seconds.end() ? 0.0 : it->second / 3600.0;
        report.goals.push_back({g.object_id, g.filter, g.hours, have});
        // Goals of one object must arrive together to get one ObjectGoals each; this relies on
        // db.goals() ordering by object id.
        if (report.objects.empty() || report.objects.back().object_id != g.object_id)
            report.objects.push_back({g.object_id, 0.0, 0.0, 0.0});
        ObjectGoals& o = report.objects.back();
        o.goal_hours += g.hours;
        // Clamping per filter keeps surplus in one filter from covering another. With goals of 2 h
        // L and 2 h Ha, and 5 h and 0 h taken, have is 2 and still needed is 2.
        o.have_hours += std::min(have, g.hours);
        o.still_needed_hours += std::max(0.0, g.hours - have);
    }
    return report;
}

}  // namespace gw
