#include "server/block_writer.h"

namespace gw {

BlockWriter::~BlockWriter() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BlockWriter::start(platform::SpoolHandle& file, const char* data, std::size_t size) {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    {
        std::lock_guard<std::mutex> hold(mutex_);
        file_ = &file;
        data_ = data;
        size_ = size;
        pending_ = true;
    }
    wake_.notify_all();
}

std::error_code BlockWriter::wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait(hold, [this] { return !pending_; });
    const std::error_code ec = result_;
    result_ = {};
    return ec;
}

void BlockWriter::run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return quit_ || (pending_ && file_); });
        if (!(pending_ && file_)) return;  // quitting with nothing to write
        platform::SpoolHandle* file = file_;
        const char* data = data_;
        const std::size_t size = size_;
        file_ = nullptr;
        hold.unlock();
        const std::error_code ec = platform::write_spool(*file, data, size);
        hold.lock();
        result_ = ec;
        pending_ = false;
        wake_.notify_all();
    }
}

}  // namespace gw
