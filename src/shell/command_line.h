#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gw {

struct Options {
    long long port = 8407;  // not range-checked: an unusable port falls back to a free one
    std::string host = "127.0.0.1";
    bool browser = false;
    bool no_browser = false;
    bool console = false;
    double idle_exit_hours = 12.0;
};

enum class UiMode { none, browser, window };

// `none` with --no-browser (it wins over --browser), else `browser` with --browser, else `window`.
UiMode ui_mode(const Options& options);

// Either options to run with, or an exit status with the texts to print first.
struct ParsedCommandLine {
    std::optional<Options> options;
    int exit_code = 0;
    std::string out;  // for standard output (help, version)
    std::string err;  // for standard error (usage and the error line)
};

// Parses `args` (args[0] is the program) with long options only, unique prefixes accepted, plus
// -h/--help. `version` is asked only for --version.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args,
                                     const std::function<std::string()>& version);

}  // namespace gw
