/*
 * Checks the child-process helpers. run_capture waits for a program under a time limit and returns
 * its standard output, spawn_detached starts a program without waiting, and current_pid reports
 * this process.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace gw::platform {
namespace {

using Clock = std::chrono::steady_clock;

TEST(RunCapture, GivesStandardOutputOnlyWhateverTheStatus) {
    // Arguments reach the program as they are, so "a b" stays one argument and "$HOME" is not
    // expanded.
    EXPECT_EQ(run_capture("printf", {"%s|%s", "a b", "$HOME"}, 3.0), "a b|$HOME");  // no shell
    // Neither exit status 3 nor the standard-error text changes the result.
    EXPECT_EQ(run_capture("sh", {"-c", "echo out; echo err >&2; exit 3"}, 3.0), "out\n");
}

TEST(RunCapture, MissingProgramGivesAbsent) {
    EXPECT_EQ(run_capture("/nonexistent/prog", {}, 3.0), std::nullopt);
    EXPECT_EQ(run_capture("no-such-program-gw", {}, 3.0), std::nullopt);
}

TEST(RunCapture, TimeLimitKillsTheProgram) {
    // The second script closes its output at once, so the time limit must still kill a program
    // whose output has already ended.
    for (const char* script : {"sleep 5", "exec >/dev/null; sleep 5"}) {
        const auto start = Clock::now();
        EXPECT_EQ(run_capture("sh", {"-c", script}, 0.3), std::nullopt) << script;
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0) << script;
    }
}

TEST(SpawnDetached, StartsWithoutWaiting) {
    test::TempDir tmp;
    const auto marker = tmp / "started";
    const auto start = Clock::now();
    // The marker path is passed as $0. The two-second sleep shows that the call returns before the
    // child ends.
    ASSERT_TRUE(spawn_detached("sh", {"-c", "touch \"$0\"; sleep 2", marker.string()}));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(spawn_detached("/nonexistent/prog", {}));
}

TEST(CurrentPid, IsThisProcess) {
    EXPECT_EQ(current_pid(), ::getpid());
}

}  // namespace
}  // namespace gw::platform
