/*
 * Turns the program's argument list either into Options to run with or into an exit status with
 * text to print. parse_command_line copies the arguments into writable storage for getopt_long and
 * drives it under a process-wide mutex, because getopt's cursor and error fields are globals. Each
 * option id it returns is mapped into Options, while help and version stop the scan early. Errors
 * go through failure, which prefixes the usage line and gives status 2. Any word left after the
 * scan is reported as unrecognized, and ui_mode later picks the window kind from the finished
 * Options.
 */
#include "shell/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "common/numfmt.h"
#include "common/text.h"

namespace gw {

namespace {

// Ids start at 1000 so none can clash with 'h' or with the ':' and '?' codes getopt_long returns
// for errors; each later id is one more than the one before.
enum OptionId {
    OPT_VERSION = 1000,
    OPT_PORT,
    OPT_HOST,
    OPT_BROWSER,
    OPT_NO_BROWSER,
    OPT_CONSOLE,
    OPT_IDLE
};

// getopt_long reads entries until it meets the one whose name is null, so that entry must stay
// last.
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"port", required_argument, nullptr, OPT_PORT},
    {"host", required_argument, nullptr, OPT_HOST},
    {"browser", no_argument, nullptr, OPT_BROWSER},
    {"no-browser", no_argument, nullptr, OPT_NO_BROWSER},
    {"console", no_argument, nullptr, OPT_CONSOLE},
    {"idle-exit-hours", required_argument, nullptr, OPT_IDLE},
    {nullptr, 0, nullptr, 0},
};

// The second line is indented by "usage: " (7) plus the name plus one space, 8 + size in all, so
// for "gloamwick" (9 characters) it starts 17 spaces in, under the first option.
std::string usage_line(const std::string& prog) {
    return "usage: " + prog +
           " [-h] [--version] [--port PORT] [--host HOST] [--browser] [--no-browser] "
           "[--console]\n" +
           std::string(8 + prog.size(), ' ') + "[--idle-exit-hours IDLE_EXIT_HOURS]\n";
}

std::string help_text(const std::string& prog) {
    return usage_line(prog) +
           "\n"
           "Gloamwick - DSO planning tool\n"
           "\n"
           "options:\n"
           "  -h, --help            show this help message and exit\n"
           "  --version             show program's version number and exit\n"
           "  --port PORT\n"
           "  --host HOST\n"
           "  --browser             open in a regular browser tab instead of an app window\n"
           "  --no-browser          do not open any window (headless)\n"
           "  --console             also log to console\n"
           "  --idle-exit-hours IDLE_EXIT_HOURS\n"
           "                        exit after this many hours without requests (0 = never)\n";
}

// Options stays empty, so the caller exits with status 2 after printing the usage line and
// "<prog>: error: <message>" to standard error.
ParsedCommandLine failure(const std::string& prog, const std::string& message) {
    ParsedCommandLine result;
    result.exit_code = 2;
    result.err = usage_line(prog) + prog + ": error: " + message + "\n";
    return result;
}

// getopt keeps its state in globals; one parse at a time.
std::mutex& getopt_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

UiMode ui_mode(const Options& options) {
    if (options.no_browser) return UiMode::none;
    if (options.browser) return UiMode::browser;
    return UiMode::window;
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args,
                                     const std::function<std::string()>& version) {
    // Only the file name of args[0] is shown, so "/opt/app/gloamwick" gives "gloamwick"; with no
    // arguments at all that name is used and also passed as argv[0].
    const std::string prog =
        args.empty() ? "gloamwick" : std::filesystem::path(args[0]).filename().string();
    // getopt_long takes char* pointers and may reorder them, so it works on copies; the trailing
    // null matches the layout of a real argv.
    std::vector<std::string> storage = args.empty() ? std::vector<std::string>{prog} : args;
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    std::lock_guard<std::mutex> hold(getopt_mutex());
    optind = 0;  // full re-initialisation for every parse
    // Keeps getopt from printing its own messages, so every error text comes from failure.
    opterr = 0;
    Options options;
    bool show_help = false;
    bool show_version = false;
    for (;;) {
        // Cleared before each call so a value left by an earlier error cannot make a long option
        // look like a short one when `given` is built.
        optopt = 0;
        // The leading ':' makes a missing option argument come back as ':' rather than '?', which
        // separates that case from unknown options.
        const int id = getopt_long(argc, argv.data(), ":h", LONG_OPTIONS, nullptr);
        if (id == -1) break;
        // The argument that was just read; getopt moves non-options to the end as it goes.
        const std::string given = optopt > 0 && optopt < 256
                                      ? std::string("-") + static_cast<char>(optopt)
                                      : std::string(argv[std::max(1, optind - 1)]);
        switch (id) {
            case 'h':
                show_help = true;
                break;
            case OPT_VERSION:
                show_version = true;
                break;
            case OPT_BROWSER:
                options.browser = true;
                break;
            case OPT_NO_BROWSER:
                options.no_browser = true;
                break;
            case OPT_CONSOLE:
                options.console = true;
                break;
            case OPT_HOST:
                options.host = optarg;
                break;
            case OPT_PORT: {
                // Trimmed first so a value such as " 8080 " is accepted; on failure the message
                // quotes the value as typed.
                auto value = parse_int(trim(optarg));
                if (!value)
                    return failure(
                        prog, "argument --port: invalid int value: '" + std::string(optarg) + "'");
                options.port = *value;
                break;
            }
            case OPT_IDLE: {
                auto value = parse_double(trim(optarg));
                if (!value)
                    return failure(prog, "argument --idle-exit-hours: invalid float value: '" +
                                             std::string(optarg) + "'");
                options.idle_exit_hours = *value;
                break;
            }
            case ':':
                // Only the text before any '=' names the option, so "--port" as the last word
                // gives "argument --port: expected one argument".
                return failure(prog, "argument " + given.substr(0, given.find('=')) +
                                         ": expected one argument");
            // '?' lands here for an unknown option; `given` holds the word as typed.
            default:
                return failure(prog, "unrecognized arguments: " + given);
        }
        // Help and version end the parse where they stand, as later arguments are not looked at.
        if (show_help || show_version) break;
    }
    // The loop stops at the first of help or version, so only one of them is ever set, and
    // whichever came first is acted on.
    if (show_help) return {std::nullopt, 0, help_text(prog), ""};
    if (show_version) return {std::nullopt, 0, "Gloamwick " + version() + "\n", ""};
    // By now getopt has moved non-option words behind optind, so a stray word such as "foo" ends
    // the run with "unrecognized arguments: foo".
    if (optind < argc) {
        std::vector<std::string> rest(argv.begin() + optind, argv.begin() + argc);
        return failure(prog, "unrecognized arguments: " + join(rest, " "));
    }
    return {options, 0, "", ""};
}

}  // namespace gw
