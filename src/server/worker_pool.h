#pragma once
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
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> task);
    // Runs the tasks already queued, then ends the threads.
    void shutdown();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;  // under mutex_
    bool stopping_ = false;                    // under mutex_
    std::vector<std::thread> threads_;
};

}  // namespace gw
