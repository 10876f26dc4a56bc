#pragma once
#include <optional>
#include <string>
#include <vector>

namespace gw::platform {

// Starts `program` (looked up on PATH) with `args`, no shell in between, its standard streams on
// the null device, and does not wait for it. False when it could not be started.
bool spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Runs `program` with `args`, no shell in between, and gives what it wrote to standard output.
// Absent when it cannot be started or has not ended within `timeout_seconds` (it is killed then).
// The exit status is not looked at.
std::optional<std::string> run_capture(const std::string& program,
                                       const std::vector<std::string>& args,
                                       double timeout_seconds);

int current_pid();

}  // namespace gw::platform
