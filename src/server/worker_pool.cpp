#include "server/worker_pool.h"

#include <algorithm>

namespace gw {

WorkerPool::WorkerPool(std::size_t threads, std::size_t running_limit, Clock::duration long_after)
    : running_limit_(std::max<std::size_t>(1, running_limit)),
      long_after_(long_after),
      slots_(threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, i] { run(i); });
}

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::enqueue(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        tasks_.push_back(std::move(task));
        // With every running place taken, a worker that finishes takes the task itself; one
        // waiter is woken only to watch the clock for a task turning long.
        wake = counted_ < running_limit_ || !clock_watched_;
    }
    if (wake) wake_.notify_one();
}

void WorkerPool::shutdown() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

bool WorkerPool::may_start(Clock::time_point now, Clock::time_point& retry_at) {
    if (counted_ < running_limit_) return true;
    Slot* oldest = nullptr;
    for (Slot& s : slots_)
        if (s.counted && (!oldest || s.started < oldest->started)) oldest = &s;
    if (!oldest) return true;
    if (now - oldest->started >= long_after_) {
        oldest->counted = false;
        --counted_;
        return true;
    }
    retry_at = oldest->started + long_after_;
    return false;
}

void WorkerPool::run(std::size_t worker) {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        for (;;) {
            if (tasks_.empty()) {
                if (stopping_) {
                    // Workers held back by the running limit sleep without a time-out.
                    wake_.notify_all();
                    return;
                }
                wake_.wait(hold);
                continue;
            }
            Clock::time_point retry_at;
            if (may_start(Clock::now(), retry_at)) break;
            if (clock_watched_) {
                wake_.wait(hold);
                continue;
            }
            clock_watched_ = true;
            wake_.wait_until(hold, retry_at);
            clock_watched_ = false;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        slots_[worker] = Slot{Clock::now(), true};
        ++counted_;
        // Tasks still wait: someone must watch the clock for them.
        if (!tasks_.empty() && !clock_watched_) wake_.notify_one();
        hold.unlock();
        try {
            task();
        } catch (...) {
            // An exception (out of memory) ends that task only; the worker goes on.
        }
        task = nullptr;  // its captures go before the next task starts
        hold.lock();
        // This worker takes the next task itself: no one else need wake for the place it frees.
        if (slots_[worker].counted) {
            slots_[worker].counted = false;
            --counted_;
        }
    }
}

}  // namespace gw
