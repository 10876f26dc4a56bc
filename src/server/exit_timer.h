#pragma once
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace gw {

// The wait between the shutdown request and the process's end.
constexpr auto HARD_EXIT_DELAY = std::chrono::milliseconds(1500);

// The shutdown endpoint's hard exit, owned by the application: one joinable thread that waits
// for the earliest armed deadline, then removes the instance file and ends the process at once
// with status 0. Destroying the timer (the orderly shutdown got there first) stops the thread
// before anything it could touch goes away.
class ExitTimer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ExitTimer(Clock::duration delay = HARD_EXIT_DELAY) : delay_(delay) {}
    ~ExitTimer();
    ExitTimer(const ExitTimer&) = delete;
    ExitTimer& operator=(const ExitTimer&) = delete;

    // Several requests arm it several times: the first deadline to pass ends the process.
    void arm(const std::filesystem::path& instance_file);
    // Tests shorten the wait; applies to later arm() calls.
    void set_delay(Clock::duration delay);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    Clock::duration delay_;                      // under mutex_
    std::optional<Clock::time_point> deadline_;  // under mutex_
    std::filesystem::path instance_file_;        // under mutex_
    bool cancelled_ = false;                     // under mutex_
    std::thread thread_;
};

}  // namespace gw
