#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace gw {

// The version fixed into a packaged build; empty for a run from the source tree.
extern const char* const BAKED_VERSION;

// Baked version, else `git describe --tags --always` of the source tree, else "dev".
// Worked out once and kept for the life of the process.
const std::string& app_version();

// The rule behind app_version: `baked` when not empty, else the trimmed output of
// `<git_program> -C <source_root> describe --tags --always` without leading 'v's (3-second limit),
// else "dev".
std::string work_out_version(std::string_view baked, const std::filesystem::path& source_root,
                             const std::string& git_program = "git");

}  // namespace gw
