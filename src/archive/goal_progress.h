#pragma once
#include <string>
#include <vector>

namespace gw {

class Database;

// One goal and the hours of light frames that count towards it.
struct GoalProgress {
    std::string object_id;
    std::string filter;
    double goal_hours = 0.0;
    double have_hours = 0.0;
};

// An object's goals summed: what it has and what it still needs (each filter's shortfall).
struct ObjectGoals {
    std::string object_id;
    double goal_hours = 0.0;
    double have_hours = 0.0;  // each filter counted up to its goal
    double still_needed_hours = 0.0;
};

// The filter a goal or a frame counts under: trimmed, ASCII case folded; "?" for none.
std::string goal_filter_key(const std::string& filter);

// Every goal with its progress (light frames only, rejected frames left out), by object id then
// filter, and each object's sums.
struct GoalReport {
    std::vector<GoalProgress> goals;
    std::vector<ObjectGoals> objects;
};
GoalReport goal_report(Database& db);

}  // namespace gw
