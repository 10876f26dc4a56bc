/*
 * Runs parse_command_line through a helper that puts a program path in front of the arguments and
 * supplies the fixed version "1.2.3". Each test then checks the ParsedCommandLine it gets back.
 * When the run should go on, that result holds options; otherwise it holds an exit_code, with text
 * in out or err. The tests cover defaults, the two ways a value can follow its option, unique
 * prefixes, rejected input, and the point at which --help and --version take effect.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gw {
namespace {

// The vector is taken by value so the program path can be inserted as argv[0], which the parser
// skips. The lambda is the version source, which is why --version prints "Gloamwick 1.2.3" in
// these tests.
ParsedCommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/gloamwick/gloamwick");
    return parse_command_line(args, [] { return std::string("1.2.3"); });
}

TEST(CommandLine, DefaultsAndUiMode) {
    const auto r = parse({});
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->port, 8407);
    EXPECT_EQ(r.options->host, "127.0.0.1");
    EXPECT_EQ(r.options->idle_exit_hours, 12.0);
    EXPECT_FALSE(r.options->console);
    // With neither browser flag given, ui_mode yields window.
    EXPECT_EQ(ui_mode(*r.options), UiMode::window);
    EXPECT_EQ(ui_mode(*parse({"--browser"}).options), UiMode::browser);
    EXPECT_EQ(ui_mode(*parse({"--no-browser"}).options), UiMode::none);
    // --no-browser wins in either order, as this line and the next show, so ui_mode gives it
    // priority over --browser rather than taking the last flag given.
    EXPECT_EQ(ui_mode(*parse({"--browser", "--no-browser"}).options), UiMode::none);
    EXPECT_EQ(ui_mode(*parse({"--no-browser", "--browser"}).options), UiMode::none);
    // "--no" is a unique prefix of --no-browser, so it is accepted as that option.
    EXPECT_EQ(ui_mode(*parse({"--no"}).options), UiMode::none);
}

// Each row gives the arguments and the expected value of all four options. A value may be the next
// argument or follow '='. Unique prefixes such as --po, --hos, --idle and --con stand for the full
// name. A repeated option keeps its last value ("1" then "2" gives 2).
TEST(CommandLine, ValuesAndPrefixes) {
    struct Case {
        std::vector<std::string> args;
        long long port;
        std::string host;
        double idle;
        bool console;
    } cases[] = {
        {{"--port", "9000"}, 9000, "127.0.0.1", 12.0, false},
        {{"--port=9001"}, 9001, "127.0.0.1", 12.0, false},
        {{"--po", "9002"}, 9002, "127.0.0.1", 12.0, false},
        {{"--port", "70000"}, 70000, "127.0.0.1", 12.0, false},  // not range-checked
        {{"--port", "-5"}, -5, "127.0.0.1", 12.0, false},
        {{"--port", "1", "--port", "2"}, 2, "127.0.0.1", 12.0, false},
        {{"--host", "localhost"}, 8407, "localhost", 12.0, false},
        {{"--hos=0.0.0.0"}, 8407, "0.0.0.0", 12.0, false},
        {{"--idle-exit-hours", "0"}, 8407, "127.0.0.1", 0.0, false},
        {{"--idle", "0.001"}, 8407, "127.0.0.1", 0.001, false},
        {{"--idle-exit-hours=1e-3"}, 8407, "127.0.0.1", 0.001, false},
        {{"--con"}, 8407, "127.0.0.1", 12.0, true},
        {{"--console", "--no-b"}, 8407, "127.0.0.1", 12.0, true},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.args);
        // Streams the first argument and the parser's error text, so a failing row can be told
        // apart from the others.
        ASSERT_TRUE(r.options) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.options->port, c.port) << c.args[0];
        EXPECT_EQ(r.options->host, c.host) << c.args[0];
        // Compared as doubles because "0.001" and "1e-3" must both give the same value.
        EXPECT_DOUBLE_EQ(r.options->idle_exit_hours, c.idle) << c.args[0];
        EXPECT_EQ(r.options->console, c.console) << c.args[0];
    }
}

// Every case must leave options empty, end with status 2, print nothing to out, and put a usage
// line first in err followed by an error line. The cases are a non-integer or empty port, a
// missing value, an unknown long or short option, an ambiguous prefix, a positional word, and a
// value given to a flag.
TEST(CommandLine, BadInputEndsWithStatusTwoAndUsageOnStderr) {
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "abc"},
        {"--port", "80.5"},
        {"--port", ""},
        {"--idle-exit-hours", "soon"},
        {"--port"},
        {"--frobnicate"},
        {"-x"},
        {"--h"},  // ambiguous: --help or --host
        {"positional"},
        {"--browser=yes"},
    };
    for (const auto& args : cases) {
        const auto r = parse(args);
        EXPECT_FALSE(r.options) << args[0];
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err.rfind("usage: gloamwick ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("gloamwick: error: "), std::string::npos) << r.err;
    }
    // Each error names its cause: the bad value in quotes, the unknown option, or the stray
    // positional word.
    EXPECT_NE(parse({"--port", "abc"}).err.find("'abc'"), std::string::npos);
    EXPECT_NE(parse({"--frobnicate"}).err.find("--frobnicate"), std::string::npos);
    EXPECT_NE(parse({"--console", "stray"}).err.find("stray"), std::string::npos);
}

TEST(CommandLine, HelpAndVersion) {
    // "-h" is the short form. "--he" is a unique prefix, while "--h" alone is ambiguous with
    // --host.
    for (const char* opt : {"--help", "-h", "--he"}) {
        const auto r = parse({opt});
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Gloamwick - DSO planning tool"), std::string::npos);
        EXPECT_NE(r.out.find("exit after this many hours without requests (0 = never)"),
                  std::string::npos);
        EXPECT_NE(r.out.find("do not open any window (headless)"), std::string::npos);
    }
    for (const char* opt : {"--version", "--vers"}) {
        const auto r = parse({opt});
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "Gloamwick 1.2.3\n");
    }
    // Acted on where it stands: a bad value before it still fails, one after it is not read.
    EXPECT_EQ(parse({"--port", "x", "--version"}).exit_code, 2);
    EXPECT_EQ(parse({"--version", "--port", "x"}).exit_code, 0);
}

}  // namespace
}  // namespace gw
