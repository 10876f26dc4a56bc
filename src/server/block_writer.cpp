#include "server/block_writer.h"

namespace gw {

BlockWriter::~BlockWriter() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (flusher_.joinable()) flusher_.join();
}

void BlockWriter::begin(platform::SpoolHandle& file) {
    std::lock_guard<std::mutex> hold(mutex_);
    file_ = &file;
    written_ = file.written;
    settled_ = file.written;
    write_error_ = {};
    flush_error_ = {};
}

void BlockWriter::start(const char* data, std::size_t size) {
    if (!writer_.joinable()) {
        writer_ = std::thread([this] { run_writer(); });
        flusher_ = std::thread([this] { run_flusher(); });
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        data_ = data;
        size_ = size;
        pending_ = true;
    }
    wake_.notify_all();
}

std::error_code BlockWriter::wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait(hold, [this] { return !pending_; });
    return first_error();
}

std::error_code BlockWriter::end() {
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait(hold, [this] { return !pending_ && !flushing_; });
    const std::error_code ec = first_error();
    file_ = nullptr;
    write_error_ = {};
    flush_error_ = {};
    return ec;
}

void BlockWriter::run_writer() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return quit_ || pending_; });
        if (!pending_) return;  // quitting with nothing to write
        // Behind a slow disk, the writes wait for the flusher (not when quitting: the object
        // ends, and the caller throws the file away).
        wake_.wait(hold, [this] {
            return quit_ || flush_error_ || written_ - settled_ <= max_unsettled_;
        });
        platform::SpoolHandle* file = file_;
        const char* data = data_;
        const std::size_t size = size_;
        hold.unlock();
        const std::error_code ec = platform::write_spool(*file, data, size);
        const std::uint64_t written = file->written;
        hold.lock();
        if (ec && !write_error_) write_error_ = ec;
        written_ = written;
        pending_ = false;
        wake_.notify_all();
    }
}

void BlockWriter::run_flusher() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] {
            return quit_ || (file_ && !flush_error_ && written_ - settled_ >= settle_piece_);
        });
        if (quit_) return;
        const int fd = file_->fd;
        const std::uint64_t from = settled_;
        const std::uint64_t upto = written_;
        flushing_ = true;
        hold.unlock();
        const std::error_code ec = platform::settle_spool(fd, from, upto);
        hold.lock();
        flushing_ = false;
        if (ec) flush_error_ = ec;
        settled_ = upto;
        wake_.notify_all();
    }
}

}  // namespace gw
