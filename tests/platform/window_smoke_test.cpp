// The real program in window mode on a virtual X display: the window opens, the page loads with
// its folder-picker bridge, and a shutdown request closes the window and ends the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "platform/window.h"
#include "server/url_decode.h"
#include "shell/child_process.h"
#include "support/http_client.h"
#include "support/route_server.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::optional<fs::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        start = end + 1;
        std::error_code ec;
        if (candidate.has_parent_path() && fs::is_regular_file(candidate, ec) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// What each page that loaded reported to the test's own server: `typeof window.pick_archive_dir`.
struct PageReports {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> bridges;
    std::vector<Clock::time_point> times;

    // The report of the `n`-th page (from 1) once it has come within `limit`.
    std::optional<std::string> wait(std::size_t n, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        arrived.wait_for(hold, limit, [&] { return bridges.size() >= n; });
        if (bridges.size() < n) return std::nullopt;
        return bridges[n - 1];
    }
};

// Once the page has painted (two animation frames), it tells the test whether the bridge is there.
void add_page_probe(const fs::path& index, int report_port) {
    std::string html = test::read_file(index);
    const std::string probe =
        "<script>requestAnimationFrame(() => requestAnimationFrame(() => {"
        " new Image().src = 'http://127.0.0.1:" +
        std::to_string(report_port) +
        "/report?bridge=' + typeof window.pick_archive_dir; }));</script>";
    const auto head_end = html.find("</head>");
    html.insert(head_end == std::string::npos ? 0 : head_end, probe);
    test::write_file(index, html);
}

std::optional<int> recorded_port(const fs::path& instance_file, double limit_seconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(int(limit_seconds * 1000));
    while (Clock::now() < deadline) {
        const Json doc = Json::parse(test::read_file(instance_file), nullptr, false);
        if (doc.is_object() && doc.contains("port")) return doc["port"].get<int>();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

TEST(NativeWindow, OpensLoadsThePageWithItsBridgeAndClosesOnShutdown) {
    if (!native_window_built()) GTEST_SKIP() << "built without WebKitGTK (libwebkit2gtk-4.1-dev)";
    const auto xvfb_run = find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
    if (!std::getenv("GW_TEST_BINARY_DIR")) GTEST_SKIP() << "GW_TEST_BINARY_DIR is not set";

    PageReports reports;
    test::RouteServer reporter;
    reporter.on("/report", [&reports](const std::string& target) {
        const auto query = parse_query(target.substr(target.find('?') + 1));
        {
            std::lock_guard<std::mutex> hold(reports.mutex);
            const auto bridge = query.find("bridge");
            reports.bridges.push_back(bridge == query.end() ? "" : bridge->second);
            reports.times.push_back(Clock::now());
        }
        reports.arrived.notify_all();
        return test::RouteServer::Reply{204, "text/plain", "", ""};
    });
    test::TempDir tmp;
    const fs::path exe = test::install_packaged_copy(tmp.path());
    add_page_probe(tmp / "static/index.html", reporter.port());

    // The program runs on the virtual display only: never on a Wayland session of the desktop the
    // test happens to run on. Leak checking is off for it alone, since the toolkit keeps
    // allocations for the life of the process.
    const auto started = Clock::now();
    auto start_windowed = [&](const std::string& name) {
        return std::make_unique<test::ChildProcess>(
            *xvfb_run,
            std::vector<std::string>{"-a", "-s", "-screen 0 1600x1000x24", "/usr/bin/env", "-u",
                                     "WAYLAND_DISPLAY", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                                     "ASAN_OPTIONS=detect_leaks=0", exe.string(), "--port", "0",
                                     "--idle-exit-hours", "0"},
            tmp / name, /*own_group=*/true);
    };
    auto first = start_windowed("first");
    test::ChildProcess& run = *first;

    const auto port = recorded_port(tmp / "data/instance.json", 30);
    ASSERT_TRUE(port) << test::read_file(run.stderr_file());
    const auto bridge = reports.wait(1, std::chrono::seconds(60));
    ASSERT_TRUE(bridge) << "the page never reported\n" << test::read_file(run.stderr_file());
    EXPECT_EQ(*bridge, "function");
    std::cout
        << "[ window ] page painted "
        << std::chrono::duration_cast<std::chrono::milliseconds>(reports.times[0] - started).count()
        << " ms after the start (virtual display included)\n";

    // A second start hands over: a window of its own on the first instance's page, no server.
    {
        auto second = start_windowed("second");
        const auto handed = reports.wait(2, std::chrono::seconds(60));
        ASSERT_TRUE(handed) << test::read_file(second->stderr_file());
        EXPECT_EQ(*handed, "function");
        EXPECT_EQ(test::read_file(second->stdout_file()),
                  "Gloamwick already running at http://127.0.0.1:" + std::to_string(*port) +
                      " - handing off.\n");
        EXPECT_FALSE(run.wait(0));
    }  // its window ends with its virtual display

    test::HttpClient client("127.0.0.1", *port);
    auto reply = client.Get("/api/shutdown");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(run.wait(3), 0) << test::read_file(run.stderr_file());
    EXPECT_FALSE(fs::exists(tmp / "data/instance.json"));
    const std::string log = test::read_file(tmp / "logs/gloamwick.log");
    // The window noticed the request and the program went through its own shutdown.
    EXPECT_NE(log.find(" INFO gloamwick: Shutdown requested via /api/shutdown.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
}

// Without the native window (here: no window at all), POST /api/pick-folder shows the GTK chooser
// on a toolkit thread of its own. The request waits while it is open, a second is refused, and a
// shutdown still ends the program with the dialog open.
TEST(FolderDialog, TheDesktopDialogOpensForABrowserPageOneAtATime) {
    if (!native_window_built()) GTEST_SKIP() << "built without WebKitGTK (libwebkit2gtk-4.1-dev)";
    const auto xvfb_run = find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
    if (!std::getenv("GW_TEST_BINARY_DIR")) GTEST_SKIP() << "GW_TEST_BINARY_DIR is not set";

    test::TempDir tmp;
    const fs::path exe = test::install_packaged_copy(tmp.path());
    test::ChildProcess run(
        *xvfb_run,
        {"-a", "-s", "-screen 0 1280x800x24", "/usr/bin/env", "-u", "WAYLAND_DISPLAY",
         "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "ASAN_OPTIONS=detect_leaks=0", exe.string(),
         "--no-browser", "--port", "0", "--idle-exit-hours", "0"},
        tmp / "run", /*own_group=*/true);
    const auto port = recorded_port(tmp / "data/instance.json", 30);
    ASSERT_TRUE(port) << test::read_file(run.stderr_file());

    const std::string start = (tmp / "data").string();
    auto first = std::async(std::launch::async, [&] {
        test::HttpClient client("127.0.0.1", *port);
        client.set_read_timeout(std::chrono::seconds(60));
        return client.Post("/api/pick-folder", Json{{"start", start}}.dump(), "application/json");
    });
    // Once the first request holds the dialog, the next one is refused.
    test::HttpClient client("127.0.0.1", *port);
    std::string detail;
    for (int i = 0; i < 200 && detail.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(first.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "the first request did not wait for its dialog: " << first.get()->body;
        const auto second = client.Post("/api/pick-folder", "{}", "application/json");
        ASSERT_TRUE(second);
        if (second->status == 409) detail = Json::parse(second->body)["detail"];
    }
    EXPECT_EQ(detail, "A folder dialog is already open - finish with it first");

    ASSERT_EQ(client.Get("/api/shutdown")->status, 200);
    EXPECT_EQ(run.wait(5), 0) << test::read_file(run.stderr_file());
    EXPECT_FALSE(fs::exists(tmp / "data/instance.json"));
}

}  // namespace
}  // namespace gw
