#pragma once
#include <optional>
#include <string>

namespace gw {

// Hours of light frames wanted for an object through one filter ("?" for frames without one).
struct Goal {
    std::string object_id;
    std::string filter;
    double hours = 0.0;
};

// A frame of an object with a goal, as the progress counts it.
struct GoalFrame {
    std::string object_id;
    std::optional<std::string> filter;
    std::optional<std::string> imagetyp;
    std::optional<double> exposure;
};

}  // namespace gw
