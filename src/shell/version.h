#pragma once
#include <string>

namespace gw {

// The version fixed into a packaged build; empty for a run from the source tree.
extern const char* const BAKED_VERSION;

// Baked version, else `git describe --tags --always` of the source tree, else "dev".
// Worked out once and kept for the life of the process.
const std::string& app_version();

}  // namespace gw
