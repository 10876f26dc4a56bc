/*
 * Reads and writes hour goals per object and filter, and lists the frames that goal progress is
 * counted from. set_goal upserts a goal when given hours and deletes it when given none.
 * goal_frames returns the frames that are not rejected, for objects that have any goal, and leaves
 * the summing of hours to the caller.
 */
#include <vector>

#include "store/database.h"

namespace gw {

std::vector<Goal> Database::goals() {
    std::vector<Goal> out;
    for (const auto& row :
         query("SELECT object_id, filter, hours FROM goals ORDER BY object_id, filter"))
        out.push_back({row["object_id"].get<std::string>(), row["filter"].get<std::string>(),
                       row["hours"].get<double>()});
    return out;
}

void Database::set_goal(const std::string& object_id, const std::string& filter,
                        std::optional<double> hours) {
    if (hours)
        execute(
            "INSERT INTO goals (object_id, filter, hours) VALUES (?, ?, ?)"
            " ON CONFLICT(object_id, filter) DO UPDATE SET hours = excluded.hours",
            {object_id, filter, *hours});
    else
        execute("DELETE FROM goals WHERE object_id = ? AND filter = ?", {object_id, filter});
}

std::vector<GoalFrame> Database::goal_frames() {
    std::vector<GoalFrame> out;
    // Any non-text value, null or number, becomes no value.
    const auto text = [](const Json& v) {
        return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
    };
    // Through the LEFT JOIN and COALESCE, a frame with no side row counts as not rejected; frames
    // of every imagetyp are returned.
    for (const auto& row :
         query("SELECT i.object_id, i.filter, i.imagetyp, i.exposure FROM images i"
               " LEFT JOIN image_facts f ON f.image_id = i.id"
               " WHERE COALESCE(f.rejected, 0) = 0 AND i.object_id IN (SELECT object_id FROM goals)"
               " ORDER BY i.id"))
        out.push_back({row["object_id"].get<std::string>(), text(row["filter"]),
                       text(row["imagetyp"]),
                       row["exposure"].is_number() ? std::optional(row["exposure"].get<double>())
                                                   : std::nullopt});
    return out;
}

}  // namespace gw
