/*
 * Tests wait_for_exit, which blocks until the stop callback returns true, the Activity shutdown
 * flag is set, the idle limit passes since the last request, or SIGINT arrives. SetUp adds a
 * string sink that prints only the message text to the shared log sinks, and TearDown removes it,
 * so each test sees exactly the lines one wait logged. timed_wait passes a 50 ms check interval
 * and returns the elapsed seconds, so the timing bounds can stay short. Only the interrupt test
 * runs at the default pace.
 */
#include "shell/wait.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "common/log.h"
#include "common/timeutil.h"
#include "shell/activity.h"

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;

class WaitForExit : public ::testing::Test {
  protected:
    // Shared state the wait reads on each check: tests set shutdown and last_request before the
    // wait, or change them from inside the stop callback.
    Activity activity;
    // Compared verbatim after each wait, so an empty string means the wait logged nothing at all.
    std::ostringstream logged;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
        std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    void SetUp() override {
        // With only %v, each expected log entry is the bare message plus the newline the sink
        // appends.
        sink->set_formatter(make_pattern_formatter("%v"));
        // Removed again in TearDown because log_sinks outlives the fixture, while the stream this
        // sink writes into is destroyed with it.
        log_sinks()->add_sink(sink);
    }
    void TearDown() override { log_sinks()->remove_sink(sink); }
    // Checks every 50 ms instead of every second (the program's own pace is checked by the
    // tests that run it). Gives the seconds the wait took.
    double timed_wait(const std::function<bool()>& stop, double idle_secs) {
        const auto start = Clock::now();
        wait_for_exit(stop, activity, idle_secs, CHECK);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    static constexpr auto CHECK = std::chrono::milliseconds(50);
};

TEST_F(WaitForExit, ServerStopRequestEndsItAtOnceQuietly) {
    // A stop request from the server ends the wait quickly and is not logged, unlike the shutdown
    // flag and the idle timeout.
    EXPECT_LT(timed_wait([] { return true; }, 0), 0.5);
    EXPECT_EQ(logged.str(), "");
}

TEST_F(WaitForExit, ShutdownFlagIsNoticedAtTheNextCheck) {
    activity.shutdown = true;
    const double took = timed_wait([] { return false; }, 0);
    // The flag is set before the wait starts, yet at least about one 50 ms interval must pass, so
    // the flag is read only after the first pause. The 5 ms margin allows for timer granularity.
    EXPECT_GE(took, 0.045);
    EXPECT_LT(took, 0.5);
    EXPECT_EQ(logged.str(), "Shutdown requested via /api/shutdown.\n");
}

TEST_F(WaitForExit, IdleLimit) {
    // The last request was 100 s ago against a 50 s limit. Since 100 > 50, the first check ends
    // the wait with the idle message.
    activity.last_request = epoch_now() - 100;
    timed_wait([] { return false; }, 50);
    EXPECT_EQ(logged.str(), "Idle timeout reached.\n");
}

TEST_F(WaitForExit, IdleLimitOfZeroOrLessNeverEndsIt) {
    activity.last_request = epoch_now() - 1e6;
    // Even after 1e6 s without requests, a limit of 0 or below disables the idle check, so only
    // the callback can end the wait.
    for (double idle : {0.0, -1.0}) {
        std::atomic<int> checks{0};
        timed_wait([&] { return ++checks > 1; }, idle);
        // The callback returns false on its first call and true on its second, so exactly two
        // checks ran for each limit.
        EXPECT_EQ(checks.load(), 2);
    }
    EXPECT_EQ(logged.str(), "");
}

TEST_F(WaitForExit, RecentRequestKeepsItRunning) {
    activity.last_request = epoch_now() - 100;
    std::atomic<int> checks{0};
    timed_wait(
        [&] {
            // Each check refreshes last_request, so the 100 s gap set above is replaced before it
            // can exceed the 1.5 s limit.
            activity.last_request = epoch_now();
            return ++checks > 1;
        },
        1.5);
    EXPECT_EQ(logged.str(), "");
}

TEST_F(WaitForExit, InterruptLeavesQuietly) {
    // A second thread raises SIGINT after 300 ms while the main thread is inside the wait.
    std::thread ctrl_c([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::raise(SIGINT);
    });
    // At the program's own pace: the interrupt ends the wait within its second.
    const auto start = Clock::now();
    wait_for_exit([] { return false; }, activity, 0);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // Joined before the expectations so the thread has finished even when one of them fails.
    ctrl_c.join();
    // The signal comes at 0.3 s, and a full one-second pause would end no earlier than 1.0 s.
    // Staying under 0.9 s therefore means the interrupt cuts the pause short.
    EXPECT_LT(took, 0.9);
    EXPECT_EQ(logged.str(), "");
}

}  // namespace
}  // namespace gw
