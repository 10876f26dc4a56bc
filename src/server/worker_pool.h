#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gw {

// The request workers of the HTTP server: a fixed set of threads taking tasks in the order they
// came.
//
// There are more workers than cores because some handlers wait (an upload at the client's pace,
// a picture fetch), but letting every worker run at once makes the short requests queue behind
// one another in the scheduler: each is preempted many times and the slowest of a burst waits
// tens of milliseconds. So only `running_limit` tasks run at once; a task that has run for
// `long_after` no longer counts (it is waiting or long), and the next task may start beside it.
// Short tasks thus run nearly uninterrupted in arrival order, and a long or waiting one never
// holds up the rest for more than `long_after`.
class WorkerPool {
  public:
    using Clock = std::chrono::steady_clock;

    WorkerPool(std::size_t threads, std::size_t running_limit, Clock::duration long_after);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> task);
    // Runs the tasks already queued, then ends the threads.
    void shutdown();

  private:
    struct Slot {
        Clock::time_point started;
        bool counted = false;  // counts against running_limit_
    };

    void run(std::size_t worker);
    // Whether a queued task may start now; otherwise the time at which it may (the oldest
    // counted task turns long then), or none when only a finishing task can make room.
    bool may_start(Clock::time_point now, Clock::time_point& retry_at);

    const std::size_t running_limit_;
    const Clock::duration long_after_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;  // under mutex_
    std::vector<Slot> slots_;                  // one per worker, under mutex_
    std::size_t counted_ = 0;                  // under mutex_
    bool clock_watched_ = false;               // a waiter waits for a task to turn long
    bool stopping_ = false;                    // under mutex_
    std::vector<std::thread> threads_;
};

}  // namespace gw
