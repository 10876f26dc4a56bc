#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gw {

// The request workers of the HTTP server: a fixed set of threads taking tasks in the order they
// came. Unlike httplib's pool it tells a worker whether anyone else needs a worker, so that one
// may keep serving its connection's next request instead of handing the connection back.
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> task);
    // Runs the tasks already queued, then ends the threads.
    void shutdown();
    // For a worker: another worker is free and no task waits.
    bool others_free() const { return queued_.load() == 0 && idle_.load() > 0; }

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;  // under mutex_
    bool stopping_ = false;                    // under mutex_
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::size_t> idle_{0};
    std::vector<std::thread> threads_;
};

}  // namespace gw
