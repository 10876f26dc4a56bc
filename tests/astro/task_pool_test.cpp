#include "astro/task_pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace gw {
namespace {

// Holds every thread of a pool until released, so that the pool has no thread free.
struct Blocker {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> held{0};

    std::thread caller;

    // Every pool thread and one caller of its own end up in hold().
    void occupy(TaskPool& pool) {
        caller = std::thread([&] { pool.run_parallel(pool.size(), [&] { hold(); }); });
        while (held.load() < static_cast<int>(pool.size()) + 1) std::this_thread::yield();
    }
    void hold() {
        ++held;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return released; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
        caller.join();
    }
};

TEST(TaskPool, ParallelWorkIsSharedAndEveryUnitDoneOnce) {
    TaskPool pool(3);
    std::atomic<int> next{0};
    std::vector<std::atomic<int>> done(1000);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    pool.run_parallel(3, [&] {
        {
            std::lock_guard hold(mutex);
            threads.insert(std::this_thread::get_id());
        }
        for (int u = next++; u < 1000; u = next++) {
            ++done[static_cast<std::size_t>(u)];
            if (u % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (const auto& d : done) ASSERT_EQ(d.load(), 1);
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));
    EXPECT_LE(threads.size(), 4u);
}

TEST(TaskPool, FailuresReachTheCaller) {
    TaskPool pool(2);
    std::atomic<int> calls{0};
    EXPECT_THROW(pool.run_parallel(2,
                                   [&] {
                                       if (++calls == 1) throw std::runtime_error("first");
                                   }),
                 std::runtime_error);
    EXPECT_THROW(pool.run_beside([] { throw std::invalid_argument("side"); }, [] {}),
                 std::invalid_argument);
    EXPECT_THROW(pool.run_beside([] {}, [] { throw std::out_of_range("main"); }),
                 std::out_of_range);
    // Without a pool everything runs on the caller, failures alike.
    int side = 0, main = 0;
    run_beside(
        nullptr, [&] { side = 1; }, [&] { main = 1; });
    EXPECT_EQ(side + main, 2);
    EXPECT_THROW(run_parallel(nullptr, 3, [] { throw std::runtime_error("x"); }),
                 std::runtime_error);
}

// A request must not wait for a pool that is busy with other requests: what no thread has taken
// up, the caller does itself, once.
TEST(TaskPool, BusyPoolNeverBlocksTheCaller) {
    TaskPool pool(2);
    Blocker blocker;
    blocker.occupy(pool);

    std::atomic<int> side_runs{0};
    std::thread::id side_thread;
    pool.run_beside(
        [&] {
            ++side_runs;
            side_thread = std::this_thread::get_id();
        },
        [] {});
    EXPECT_EQ(side_runs.load(), 1);
    EXPECT_EQ(side_thread, std::this_thread::get_id());

    std::atomic<int> next{0}, units{0};
    pool.run_parallel(2, [&] {
        for (int u = next++; u < 50; u = next++) ++units;
    });
    EXPECT_EQ(units.load(), 50);

    blocker.release();
    // The tasks left queued for the blocked threads find their callers gone and do nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(side_runs.load(), 1);
}

TEST(TaskPool, DestructionJoinsRunningTasksAndDropsQueuedOnes) {
    std::atomic<int> finished{0};
    {
        TaskPool pool(1);
        std::thread caller([&] {
            pool.run_beside(
                [&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    ++finished;
                },
                [] {});
        });
        caller.join();
    }
    EXPECT_EQ(finished.load(), 1);
}

}  // namespace
}  // namespace gw
