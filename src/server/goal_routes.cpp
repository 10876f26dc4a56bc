// Hours wanted per object and filter, and how far the archive has got.
#include <cmath>

#include "archive/goal_progress.h"
#include "common/http_error.h"
#include "common/text.h"
#include "common/unicode.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace {

constexpr std::size_t MAX_FILTER_CHARS = 64;
constexpr double MAX_GOAL_HOURS = 10000.0;

// Hours shown to two decimals: enough for minutes, short on the wire.
double hours_out(double h) {
    // Example: 1.23456 h becomes 123.456, rounds to 123, and is sent as 1.23.
    return std::round(h * 100.0) / 100.0;
}

// A goal's own hours go out as they were stored. The hours already reached, the totals and the
// hours still needed are rounded to two decimals.
Json goals_reply(Database& db) {
    const GoalReport report = goal_report(db);
    Json goals = Json::array();
    for (const auto& g : report.goals)
        goals.push_back(Json{{"object_id", g.object_id},
                             {"filter", g.filter},
                             {"hours", g.goal_hours},
                             {"have_hours", hours_out(g.have_hours)}});
    Json objects = Json::array();
    for (const auto& o : report.objects)
        objects.push_back(Json{{"object_id", o.object_id},
                               {"goal_hours", hours_out(o.goal_hours)},
                               {"have_hours", hours_out(o.have_hours)},
                               {"still_needed_hours", hours_out(o.still_needed_hours)}});
    return Json{{"goals", std::move(goals)}, {"objects", std::move(objects)}};
}

// POST /api/goals {"object_id", "filter", "hours"}: sets a goal; hours null or 0 removes it.
Json api_set_goal(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    const auto object_id = check.text(b, "object_id", true);
    const auto filter_in = check.text(b, "filter");
    const auto hours = check.number(b, "hours");
    check.check();
    std::string filter = unicode_trim(filter_in.value_or(""));
    // A missing or blank filter is stored under "?".
    if (filter.empty()) filter = "?";
    // cut_chars leaves the text unchanged only when it is within 64 characters, so any difference
    // means the name is too long.
    if (cut_chars(filter, MAX_FILTER_CHARS) != filter)
        throw HttpError(
            400, "filter name too long (max " + std::to_string(MAX_FILTER_CHARS) + " characters)");
    // Missing hours pass this test. The negated test also rejects NaN and infinities through
    // isfinite.
    if (hours && !(std::isfinite(*hours) && *hours >= 0.0 && *hours <= MAX_GOAL_HOURS))
        throw HttpError(
            400, "hours must be between 0 and " + std::to_string(static_cast<int>(MAX_GOAL_HOURS)));
    // An unknown object gets 404 before any write is started.
    if (!db.get_object(*object_id)) throw HttpError(404, "Object not found in catalogue");

    // The removal and the new goal are written in one transaction, committed only after both
    // steps.
    Database::Transaction tx(db);
    // One goal per filter however it is spelled: "Ha" replaces "ha".
    for (const Goal& g : db.goals())
        if (g.object_id == *object_id && goal_filter_key(g.filter) == goal_filter_key(filter))
            db.set_goal(g.object_id, g.filter, std::nullopt);
    // Zero or missing hours leave only the removal, which is how a goal is deleted.
    if (hours && *hours > 0.0) db.set_goal(*object_id, filter, *hours);
    tx.commit();
    return goals_reply(db);
}

}  // namespace

void register_goal_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    Database* d = &db;
    router.get("/api/goals", [d](const Request&) { return goals_reply(*d); });
    router.post("/api/goals", [d](const Request& req, const std::string& body) {
        return api_set_goal(*d, req, body);
    });
}

}  // namespace gw
