#include "platform/app_window.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/log.h"
#include "platform/env_guard.h"
#include "support/temp_dir.h"

namespace gw::platform {
namespace {

namespace fs = std::filesystem;

// These suffixes are appended to each base folder in the expected lists.
const std::string EDGE = "\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string CHROME = "\\Google\\Chrome\\Application\\chrome.exe";

TEST(WindowsAppBrowsers, CandidatesFromTheEnvironment) {
    struct Case {
        Environment env;
        std::vector<std::string> expected;
    };
    // The order is the same in every case: Edge under both Program Files folders, then Chrome
    // under both, then Edge and Chrome under Local AppData when it is set and non-empty.
    const std::vector<Case> cases{
        // Nothing set: the default folders, and nothing under Local AppData.
        {{},
         {"C:\\Program Files" + EDGE, "C:\\Program Files (x86)" + EDGE,
          "C:\\Program Files" + CHROME, "C:\\Program Files (x86)" + CHROME}},
        {{{"ProgramFiles", "D:\\PF"}, {"ProgramFiles(x86)", "D:\\PF86"}, {"LocalAppData", ""}},
         {"D:\\PF" + EDGE, "D:\\PF86" + EDGE, "D:\\PF" + CHROME, "D:\\PF86" + CHROME}},
        // Windows spells the names as it likes; the lookup ignores case.
        {{{"PROGRAMFILES(X86)", "E:\\x86"}, {"LOCALAPPDATA", "C:\\Users\\a\\AppData\\Local"}},
         {"C:\\Program Files" + EDGE, "E:\\x86" + EDGE, "C:\\Program Files" + CHROME,
          "E:\\x86" + CHROME, "C:\\Users\\a\\AppData\\Local" + EDGE,
          "C:\\Users\\a\\AppData\\Local" + CHROME}},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_app_browsers(c.env), c.expected);
}

// A stand-in browser: records its arguments in "<itself>.args".
void write_fake_browser(const fs::path& p, bool executable = true) {
    fs::create_directories(p.parent_path());
    // printf writes each argument on its own line into a file named after the script plus ".args".
    test::write_file(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    // Without the execute bit the file exists but cannot be started, and the launchers must skip
    // it.
    fs::permissions(
        p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

std::string wait_for_file(const fs::path& p) {
    // Polls for up to three seconds. The extra 20 ms lets the script finish writing, since the
    // redirect creates the file before printf fills it.
    for (int i = 0; i < 300 && !fs::exists(p); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return test::read_file(p);
}

TEST(PathAppBrowsers, PreferredNameFirstThenPathOrder) {
    test::TempDir tmp;
    write_fake_browser(tmp / "b/google-chrome");
    write_fake_browser(tmp / "c/google-chrome");
    write_fake_browser(tmp / "c/chromium");
    write_fake_browser(tmp / "a/chromium", false);     // not executable: skipped
    fs::create_directories(tmp / "a/microsoft-edge");  // a folder, not a program
    // The PATH holds an empty entry ("::") and a folder that does not exist; both must be passed
    // over.
    const std::string path = (tmp / "a").string() + "::" + (tmp / "b").string() + ":" +
                             (tmp / "c").string() + ":" + (tmp / "missing").string();
    // chromium ranks ahead of google-chrome even though its folder comes later, and the second
    // google-chrome, in c, is not listed.
    EXPECT_EQ(path_app_browsers(path),
              (std::vector<std::string>{(tmp / "c/chromium").string(),
                                        (tmp / "b/google-chrome").string()}));
    EXPECT_TRUE(path_app_browsers("").empty());
}

class LaunchAppBrowser : public ::testing::Test {
  protected:
    std::ostringstream logged;
    // Built from logged, which is declared first and so already exists.
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
        std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    test::TempDir tmp;
    void SetUp() override {
        // Logs level, name and message only, so the log checks see no times.
        sink->set_formatter(make_pattern_formatter("%l %n: %v"));
        log_sinks()->add_sink(sink);
    }
    void TearDown() override { log_sinks()->remove_sink(sink); }
};

// Edge installed only for the user: the two Program Files folders hold nothing. The Windows paths'
// backslashes are plain characters of a file name here, so the same list finds the stand-in.
TEST_F(LaunchAppBrowser, EdgeOnlyUnderLocalAppData) {
    const Environment env{{"ProgramFiles", (tmp / "pf").string()},
                          {"ProgramFiles(x86)", (tmp / "pf86").string()},
                          {"LocalAppData", (tmp / "local").string()}};
    const auto candidates = windows_app_browsers(env);
    ASSERT_EQ(candidates.size(), 6u);
    // Index 4 is Edge under Local AppData, following the list's order.
    write_fake_browser(candidates[4]);
    ASSERT_TRUE(launch_first_app_browser("http://127.0.0.1:8407/", candidates));
    // The launch adds the window size after the app address.
    EXPECT_EQ(wait_for_file(candidates[4] + ".args"),
              "--app=http://127.0.0.1:8407/\n--window-size=1440,920\n");
    // Only the program's file name is logged, not its full path.
    EXPECT_EQ(logged.str(), "info gloamwick: opened app window via msedge.exe\n");
}

TEST_F(LaunchAppBrowser, SkipsWhatIsMissingOrCannotStartAndGivesFalseWithoutOne) {
    write_fake_browser(tmp / "broken", false);  // exists, but cannot be started
    write_fake_browser(tmp / "chromium");
    const std::vector<std::string> candidates{(tmp / "absent").string(), (tmp / "broken").string(),
                                              (tmp / "chromium").string()};
    ASSERT_TRUE(launch_first_app_browser("http://localhost:9/", candidates));
    EXPECT_NE(wait_for_file(tmp / "chromium.args").find("--app=http://localhost:9/\n"),
              std::string::npos);
    EXPECT_EQ(logged.str(), "info gloamwick: opened app window via chromium\n");

    logged.str("");
    // A list with no usable program and an empty list both give false.
    EXPECT_FALSE(launch_first_app_browser("http://localhost:9/", {(tmp / "absent").string()}));
    EXPECT_FALSE(launch_first_app_browser("http://localhost:9/", {}));
    EXPECT_EQ(logged.str(), "");  // the caller falls back; nothing to say here
}

TEST_F(LaunchAppBrowser, UsesThePathOnlyWhenThereIsADisplay) {
    write_fake_browser(tmp / "bin/chromium-browser");
    test::EnvGuard env;
    env.set("PATH", (tmp / "bin").string());
    // PATH browsers are tried only when a display is present; Wayland is cleared so that DISPLAY
    // alone decides.
    env.set("DISPLAY", ":99");
    env.unset("WAYLAND_DISPLAY");
    ASSERT_TRUE(launch_app_window("http://127.0.0.1:8407/"));
    EXPECT_EQ(wait_for_file(tmp / "bin/chromium-browser.args"),
              "--app=http://127.0.0.1:8407/\n--window-size=1440,920\n");
    fs::remove(tmp / "bin/chromium-browser.args");

    env.unset("DISPLAY");
    // With neither display variable set, no PATH search is made.
    EXPECT_FALSE(launch_app_window("http://127.0.0.1:8407/"));
    // Gives a wrongly started script time to write its file before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(tmp / "bin/chromium-browser.args"));
}

}  // namespace
}  // namespace gw::platform
