#include "platform/window.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "common/log.h"
#include "platform/app_window.h"
#include "platform/desktop.h"
#include "platform/env_guard.h"
#include "support/temp_dir.h"

namespace gw::platform {
namespace {

namespace fs = std::filesystem;

TEST(UrlOrigin, SchemeHostAndPort) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"http://127.0.0.1:8407/", "http://127.0.0.1:8407"},
        {"http://127.0.0.1:8407", "http://127.0.0.1:8407"},
        {"HTTP://LocalHost:08407/x?y#z", "http://localhost:8407"},
        {"http://example.org/a", "http://example.org:80"},
        {"https://example.org?q", "https://example.org:443"},
        {"http://[::1]:8407/", "http://[::1]:8407"},
        {"http://[::1]/", "http://[::1]:80"},
        // Not a web page of any host we would call our own.
        {"http://127.0.0.1:8407@evil.example/", ""},
        {"http://127.0.0.1:/", ""},
        {"http://127.0.0.1:84x7/", ""},
        {"http:///path", ""},
        {"file:///etc/passwd", ""},
        {"about:blank", ""},
        {"", ""},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(url_origin(url), origin) << url;
}

TEST(WindowMayLoad, OnlyTheProgramsOwnPages) {
    const std::string own = url_origin("http://127.0.0.1:8407/");
    for (const char* uri : {"http://127.0.0.1:8407/", "http://127.0.0.1:8407/api/state",
                            "about:blank", "blob:http://127.0.0.1:8407/0b8e-11"})
        EXPECT_TRUE(window_may_load(uri, own)) << uri;
    for (const char* uri :
         {"http://127.0.0.1:8408/", "https://127.0.0.1:8407/", "http://localhost:8407/",
          "https://en.wikipedia.org/wiki/M31", "blob:https://evil.example/1", "data:text/html,x",
          "file:///etc/passwd", "javascript:alert(1)"})
        EXPECT_FALSE(window_may_load(uri, own)) << uri;
    EXPECT_FALSE(window_may_load("about:blank", ""));
}

TEST(PickerStartDir, ExistingFolderElseHome) {
    test::TempDir home, tmp;
    test::EnvGuard env;
    env.set("HOME", home.path().string());
    test::write_file(tmp / "a-file", "x");
    EXPECT_EQ(picker_start_dir(tmp.path().string()), tmp.path());
    for (const std::string& current :
         {std::string(), (tmp / "a-file").string(), (tmp / "missing").string()})
        EXPECT_EQ(picker_start_dir(current), home.path()) << current;
}

TEST(PickArchiveDir, NoOpenWindowGivesAbsent) {
    bool called = false;
    pick_archive_dir("/", [&](std::optional<std::string> chosen) {
        called = true;
        EXPECT_EQ(chosen, std::nullopt);
    });
    EXPECT_TRUE(called);
}

// A console or SSH session: no window of any kind, each step says so at once.
TEST(NoDisplay, WindowBrowserAndAppWindowAllGiveFalseAtOnce) {
    std::ostringstream logged;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    sink->set_formatter(make_pattern_formatter("%l %n: %v"));
    log_sinks()->add_sink(sink);
    test::EnvGuard env;
    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");

    const auto start = std::chrono::steady_clock::now();
    bool asked = false;
    EXPECT_FALSE(run_native_window("http://127.0.0.1:8407/", [&] { return asked = true; }));
    EXPECT_FALSE(launch_app_window("http://127.0.0.1:8407/"));
    EXPECT_FALSE(open_in_browser("http://127.0.0.1:8407/"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(asked);
    log_sinks()->remove_sink(sink);

    const std::string text = logged.str();
    EXPECT_EQ(text.rfind("info gloamwick: WebKitGTK not available (", 0), 0u) << text;
    EXPECT_NE(text.find(") - using the browser fallback\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
}  // namespace gw::platform
