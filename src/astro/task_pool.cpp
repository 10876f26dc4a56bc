#include "astro/task_pool.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace gw {

namespace {

// What a caller and the pool threads running its tasks share; it outlives a caller that has
// returned, for tasks that start late and find themselves not wanted.
struct Joint {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;       // the caller no longer wants tasks that have not started
    std::size_t started = 0;   // tasks that started
    std::size_t running = 0;   // tasks that started and have not ended
    std::exception_ptr error;  // the first failure of a task
};

// Runs `work` unless the caller has closed the joint; records its failure.
void run_in_joint(Joint& joint, const std::function<void()>& work) {
    {
        std::lock_guard hold(joint.mutex);
        if (joint.closed) return;
        ++joint.started;
        ++joint.running;
    }
    std::exception_ptr error;
    try {
        work();
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard hold(joint.mutex);
    if (error && !joint.error) joint.error = error;
    --joint.running;
    joint.changed.notify_all();
}

// Closes the joint and waits for the tasks that started; true when one of them had started.
bool close_and_wait(Joint& joint) {
    std::unique_lock hold(joint.mutex);
    joint.closed = true;
    joint.changed.wait(hold, [&] { return joint.running == 0; });
    return joint.started > 0;
}

}  // namespace

TaskPool::TaskPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard hold(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskPool::serve() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock hold(mutex_);
            wake_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

void TaskPool::run_parallel(std::size_t helpers, const std::function<void()>& work) {
    auto joint = std::make_shared<Joint>();
    for (std::size_t i = 0; i < helpers && i < threads_.size(); ++i)
        post([joint, &work] { run_in_joint(*joint, work); });
    std::exception_ptr mine;
    try {
        work();
    } catch (...) {
        mine = std::current_exception();
    }
    close_and_wait(*joint);
    if (mine) std::rethrow_exception(mine);
    if (joint->error) std::rethrow_exception(joint->error);
}

void TaskPool::run_beside(const std::function<void()>& side, const std::function<void()>& main) {
    auto joint = std::make_shared<Joint>();
    if (!threads_.empty()) post([joint, &side] { run_in_joint(*joint, side); });
    std::exception_ptr mine;
    try {
        main();
    } catch (...) {
        mine = std::current_exception();
    }
    if (!close_and_wait(*joint) && !mine) side();
    if (mine) std::rethrow_exception(mine);
    if (joint->error) std::rethrow_exception(joint->error);
}

std::size_t night_pool_size() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(cores - 1, 1, 3);
}

void run_parallel(TaskPool* pool, std::size_t helpers, const std::function<void()>& work) {
    if (pool) return pool->run_parallel(helpers, work);
    work();
}

void run_beside(TaskPool* pool, const std::function<void()>& side,
                const std::function<void()>& main) {
    if (pool) return pool->run_beside(side, main);
    main();
    side();
}

}  // namespace gw
