#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/log.h"
#include "shell/logging.h"
#include "shell/paths.h"
#include "shell/rotating_sink.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

class RotatingSinkTest : public ::testing::Test {
  protected:
    test::TempDir tmp;
    fs::path file = tmp / "gloamwick.log";

    // A logger of its own on the sink, so records do not go to the program's shared sinks.
    static std::shared_ptr<spdlog::logger> logger_on(std::shared_ptr<RotatingFileSink> sink) {
        return std::make_shared<spdlog::logger>("gloamwick", std::move(sink));
    }
    // The record text for `message`: "YYYY-MM-DD HH:MM:SS,mmm INFO gloamwick: " is 40 bytes.
    static constexpr size_t PREFIX = 40;
    fs::path copy(int n) const { return fs::path(file.string() + "." + std::to_string(n)); }
};

TEST_F(RotatingSinkTest, RecordLayout) {
    auto log = logger_on(std::make_shared<RotatingFileSink>(file));
    log->info("Gloamwick running at {}", "http://127.0.0.1:8407/");
    log->warn("w \xc3\xa9");
    log->error("e");
    const std::string text = test::read_file(file);
    const std::regex layout(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} INFO gloamwick: Gloamwick running at "
        "http://127.0.0.1:8407/\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} WARNING gloamwick: w \xc3\xa9\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} ERROR gloamwick: e\n");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST_F(RotatingSinkTest, RotatesBeforeTheLimitWouldBeReached) {
    // Each record is PREFIX + 10 + 1 = 51 bytes; with a limit of 153 two fit (102 + 51 = 153
    // reaches the limit), so the third starts a new file.
    auto log = logger_on(std::make_shared<RotatingFileSink>(file, 3 * (PREFIX + 11)));
    const std::string msg(10, 'a');
    log->info(msg);
    log->info(msg);
    EXPECT_EQ(fs::file_size(file), 2 * (PREFIX + 11));
    EXPECT_FALSE(fs::exists(copy(1)));
    log->info("b" + msg.substr(1));
    EXPECT_EQ(fs::file_size(file), PREFIX + 11);
    EXPECT_EQ(fs::file_size(copy(1)), 2 * (PREFIX + 11));
    EXPECT_NE(test::read_file(file).find("gloamwick: baaaaaaaaa\n"), std::string::npos);

    // 51 + 101 = 152 stays one byte below the limit: appended.
    log->info(std::string(60, 'c'));
    EXPECT_FALSE(fs::exists(copy(2)));
    EXPECT_EQ(fs::file_size(file), 152u);
}

TEST_F(RotatingSinkTest, KeepsTwoCopiesAndNeverRotatesAnEmptyFile) {
    auto log = logger_on(std::make_shared<RotatingFileSink>(file, 100));
    for (const char* m : {"first", "second", "third", "fourth"}) log->info(std::string(70, *m) + m);
    // Every record is over the limit on its own: each lands in a file of its own, unsplit.
    EXPECT_NE(test::read_file(file).find("fourth\n"), std::string::npos);
    EXPECT_NE(test::read_file(copy(1)).find("third\n"), std::string::npos);
    EXPECT_NE(test::read_file(copy(2)).find("second\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(copy(3)));
    int files = 0;
    for (auto& e : fs::directory_iterator(tmp.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 3);
}

TEST_F(RotatingSinkTest, DefaultLimitIsOneMillionBytesAndAppendsAcrossRuns) {
    test::write_file(file, std::string(999'000, 'x') + "\n");
    auto log = logger_on(std::make_shared<RotatingFileSink>(file));
    log->info(std::string(1000 - PREFIX - 2, 'y'));  // 999,001 + 999 = 1,000,000: rotate
    EXPECT_EQ(fs::file_size(copy(1)), 999'001u);
    EXPECT_EQ(fs::file_size(file), 999u);

    test::write_file(file, std::string(999'000, 'x') + "\n");
    auto again = logger_on(std::make_shared<RotatingFileSink>(file));
    again->info(std::string(1000 - PREFIX - 3, 'y'));  // 999,999 bytes: still appended
    EXPECT_EQ(fs::file_size(file), 999'999u);
}

class SetupLogging : public ::testing::Test {
  protected:
    test::TempDir tmp;
    void SetUp() override {
        set_base_dir_override(tmp.path());
        make_app_dirs();
    }
    void TearDown() override {
        log_sinks()->set_sinks({});  // the file lives in a folder about to be removed
        set_base_dir_override(std::nullopt);
    }
};

TEST_F(SetupLogging, EveryNamedLoggerWritesIntoTheOneFile) {
    auto log = setup_logging(false);
    EXPECT_EQ(log->name(), "gloamwick");
    EXPECT_TRUE(fs::exists(tmp / "logs" / "gloamwick.log"));
    log->info("hello");
    get_logger("app.ingest")->warn("w");
    get_logger("app.nightcalc")->debug("not at INFO");
    const std::string text = test::read_file(tmp / "logs" / "gloamwick.log");
    EXPECT_NE(text.find(" INFO gloamwick: hello\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" WARNING app.ingest: w\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("not at INFO"), std::string::npos);

    // Set up again: the old handler is replaced, not doubled.
    setup_logging(false)->info("once");
    const std::string again = test::read_file(tmp / "logs" / "gloamwick.log");
    EXPECT_EQ(again.find("once"), again.rfind("once"));
}

}  // namespace
}  // namespace gw
