#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "common/log.h"

namespace gw {
namespace {

TEST(LogEscapeTest, ControlCharactersAreWrittenVisibly) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The newline case shows a message that would otherwise begin a second, fake record line;
    // valid non-ASCII text and backslashes pass through untouched.
    const Case cases[] = {
        {"plain text, ünïcödé and C:\\path", "plain text, ünïcödé and C:\\path"},
        {"a\nfake 2024-01-01 INFO gloamwick: line", "a\\x0afake 2024-01-01 INFO gloamwick: line"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"vt\x0b ff\x0c cr\r tab\t nul" + std::string(1, '\0') + " del\x7f",
         "vt\\x0b ff\\x0c cr\\x0d tab\\x09 nul\\x00 del\\x7f"},
        {"ls\u2028ps\u2029nel\u0085csi\u009b", "ls\\u2028ps\\u2029nel\\u0085csi\\u009b"},
        // Neighbours of the escaped sequences and broken UTF-8 stay as they are.
        {"\u2027\u202a\u00a0\xe2\x80", "\u2027\u202a\u00a0\xe2\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_log_text(c.in), c.out);
}

TEST(LogEscapeTest, TheRecordLayoutEscapesTheMessage) {
    std::ostringstream written;
    // The sink writes formatted records into a string so that the exact line can be inspected.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(written);
    sink->set_formatter(make_log_formatter());
    // The sink is added to the shared sinks and removed right after the one record, so other tests
    // do not write into it.
    log_sinks()->add_sink(sink);
    get_logger("app.server")->error("Exception in GET {}: {}", "/x\x1b]0;owned\x07", "line\nbreak");
    log_sinks()->remove_sink(sink);
    const std::string line = written.str();
    EXPECT_NE(line.find(" ERROR app.server: Exception in GET /x\\x1b]0;owned\\x07: line\\x0abreak"),
              std::string::npos)
        << line;
    // No raw escape byte reaches the output.
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_EQ(line.back(), '\n');
    // The record's only newline is its final one, so the embedded line break was escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

}  // namespace
}  // namespace gw
