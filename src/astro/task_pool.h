#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gw {

// A few threads for the night computation, owned by whoever creates the pool (the application)
// and joined by its destructor. Callers never wait on a task that no thread has started: what
// the pool has not taken up by the time the caller needs it, the caller runs itself or drops, so
// a busy pool slows a request down but never blocks it.
class TaskPool {
  public:
    explicit TaskPool(std::size_t threads);
    ~TaskPool();  // tasks not yet started are dropped; running ones are finished and joined
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    std::size_t size() const { return threads_.size(); }

    // Runs `work` on the calling thread and on up to `helpers` pool threads at once, and returns
    // when every copy that started has ended; rethrows the first failure. `work` takes its units
    // from shared state, so a copy that starts late finds nothing left to do.
    void run_parallel(std::size_t helpers, const std::function<void()>& work);

    // Runs `side` on a pool thread while the caller runs `main`; if no pool thread has taken
    // `side` up by the time `main` ends, the caller runs it. Rethrows the first failure (after
    // both have ended).
    void run_beside(const std::function<void()>& side, const std::function<void()>& main);

  private:
    void post(std::function<void()> task);
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The size of the night computation's pool: as many threads as the machine has cores besides the
// request's own, at least one, at most three.
std::size_t night_pool_size();

// run_parallel and run_beside on an optional pool: without one, everything runs on the caller.
void run_parallel(TaskPool* pool, std::size_t helpers, const std::function<void()>& work);
void run_beside(TaskPool* pool, const std::function<void()>& side,
                const std::function<void()>& main);

}  // namespace gw
