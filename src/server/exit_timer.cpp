#include "server/exit_timer.h"

#include <cstdlib>

namespace gw {

namespace fs = std::filesystem;

ExitTimer::~ExitTimer() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ExitTimer::set_delay(Clock::duration delay) {
    std::lock_guard<std::mutex> hold(mutex_);
    delay_ = delay;
}

void ExitTimer::arm(const fs::path& instance_file) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto when = Clock::now() + delay_;
    if (!deadline_ || when < *deadline_) {
        deadline_ = when;
        instance_file_ = instance_file;
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    else
        wake_.notify_all();
}

// The process ends without waiting for anything: no destructors, no server stop. The main
// thread may be in its own shutdown meanwhile, so nothing shared is touched.
void ExitTimer::run() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!cancelled_) {
        if (Clock::now() >= *deadline_) {
            std::error_code ec;
            fs::remove(instance_file_, ec);
            std::_Exit(0);
        }
        wake_.wait_until(hold, *deadline_);
    }
}

}  // namespace gw
