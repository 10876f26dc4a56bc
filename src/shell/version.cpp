/*
 * Decides the program's version string, preferring the baked value, then git's description of the
 * source tree, then "dev".
 */
#include "shell/version.h"

#include "common/text.h"
#include "platform/process.h"

namespace gw {

const char* const BAKED_VERSION = GW_BAKED_VERSION;

namespace {

constexpr double GIT_TIME_LIMIT_SECONDS = 3.0;

}  // namespace

std::string work_out_version(std::string_view baked, const std::filesystem::path& source_root,
                             const std::string& git_program) {
    if (!baked.empty()) return std::string(baked);
    auto out = platform::run_capture(git_program,
                                     {"-C", source_root.string(), "describe", "--tags", "--always"},
                                     GIT_TIME_LIMIT_SECONDS);
    if (out) {
        std::string_view text = trim(*out);
        while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
        if (!text.empty()) return std::string(text);
    }
    return "dev";
}

const std::string& app_version() {
    // A function-local static, so git is run on the first call only, and concurrent first calls
    // wait for that one result.
    static const std::string version = work_out_version(BAKED_VERSION, GW_SOURCE_ROOT, "git");
    return version;
}

}  // namespace gw
