#include "server/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace gw {
namespace {

using namespace std::chrono_literals;

// Counts tasks as they arrive and lets a test wait, with a time limit, until enough have.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;

    void arrive() {
        std::lock_guard<std::mutex> hold(mutex);
        ++count;
        cv.notify_all();
    }
    bool wait_for(int n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return cv.wait_for(hold, limit, [&] { return count >= n; });
    }
};

TEST(WorkerPool, ShortTasksRunNoMoreThanTheLimitAtOnceAndAllRun) {
    std::atomic<int> running{0}, most{0}, done{0};
    {
        WorkerPool pool(8, 2, 10s);
        for (int i = 0; i < 40; ++i)
            pool.enqueue([&] {
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(1ms);
                --running;
                ++done;
            });
        pool.shutdown();
    }
    EXPECT_EQ(done, 40);
    EXPECT_LE(most, 2);
}

// Tasks that wait for one another can only finish if each, once it has run for long_after,
// lets the next start: with a running limit of one, four of them must all be running together.
TEST(WorkerPool, WaitingTasksStopCountingSoTheNextOnesStart) {
    Arrivals started;
    std::atomic<int> met{0};
    WorkerPool pool(4, 1, 20ms);
    for (int i = 0; i < 4; ++i)
        pool.enqueue([&] {
            started.arrive();
            if (started.wait_for(4, 5s)) ++met;
        });
    ASSERT_TRUE(started.wait_for(4, 5s)) << "a queued task never started beside a waiting one";
    pool.shutdown();
    EXPECT_EQ(met, 4);
}

TEST(WorkerPool, AFailingTaskEndsOnlyItselfAndShutdownRunsWhatIsQueued) {
    std::atomic<int> done{0};
    WorkerPool pool(1, 1, 10s);
    pool.enqueue([] { throw std::runtime_error("out of memory, say"); });
    for (int i = 0; i < 5; ++i) pool.enqueue([&] { ++done; });
    pool.shutdown();
    EXPECT_EQ(done, 5);
}

}  // namespace
}  // namespace gw
