/*
 * Carries a spool's writes and flushes on two threads that share one mutex: the writer takes one
 * handed-over piece at a time, and the flusher settles the range between settled_ and written_. A
 * caller runs begin, then start/wait pairs with optional release calls, then end. The counters,
 * errors and flags live under mutex_, and each side sleeps on its own condition variable.
 */
#include "server/block_writer.h"

#include <functional>

namespace gw {

BlockWriter::~BlockWriter() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Set under the mutex so neither thread misses it between its check and its wait; a piece
        // already handed over is still written before the writer returns.
        quit_ = true;
    }
    writer_wake_.notify_one();
    flusher_wake_.notify_one();
    if (writer_.joinable()) writer_.join();
    if (flusher_.joinable()) flusher_.join();
}

void BlockWriter::begin(platform::SpoolHandle& file) {
    std::lock_guard<std::mutex> hold(mutex_);
    file_ = &file;
    written_ = file.written;
    // Counting from the file's current size means only bytes written after begin count toward a
    // flush.
    settled_ = file.written;
    write_error_ = {};
    flush_error_ = {};
}

void BlockWriter::start(const char* data, std::size_t size) {
    // Only before the threads exist: a 100 KiB piece is written here, but once a large piece has
    // started them, every piece goes through the writer.
    if (!writer_.joinable() && size < INLINE_WRITE) {
        // Until a large piece comes, pieces are written here: a small file starts no thread.
        const std::error_code ec = platform::write_spool(*file_, data, size);
        std::lock_guard<std::mutex> hold(mutex_);
        if (ec && !write_error_) write_error_ = ec;
        written_ = file_->written;
        return;
    }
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
    writer_wake_.notify_one();
}

std::error_code BlockWriter::wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    caller_wake_.wait(hold, [this] { return !pending_; });
    return first_error();
}

void BlockWriter::release(const char* begin, const char* end) {
    std::unique_lock<std::mutex> hold(mutex_);
    caller_wake_.wait(hold, [&] {
        // std::less orders any pointers, unlike <; only where the handed piece starts is compared
        // against the range.
        return !pending_ || std::less<const char*>()(data_, begin) ||
               !std::less<const char*>()(data_, end);
    });
}

std::error_code BlockWriter::end() {
    std::unique_lock<std::mutex> hold(mutex_);
    // Waits for the flusher too, since it may still be settling this file's descriptor.
    caller_wake_.wait(hold, [this] { return !pending_ && !flushing_; });
    const std::error_code ec = first_error();
    file_ = nullptr;
    write_error_ = {};
    flush_error_ = {};
    return ec;
}

bool BlockWriter::flush_due() const {
    // With a 32 MiB piece, 40 MiB written and 0 settled is due; 20 MiB is not.
    return file_ && !flushing_ && !flush_error_ && written_ - settled_ >= settle_piece_;
}

void BlockWriter::run_writer() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        writer_wake_.wait(hold, [this] { return quit_ || pending_; });
        if (!pending_) return;  // quitting with nothing to write
        // Behind a slow disk, the writes wait for the flusher (not when quitting: the object
        // ends, and the caller throws the file away).
        writer_wake_.wait(hold, [this] {
            // The constructor keeps max_unsettled_ at least settle_piece_, so whenever this blocks
            // a flush is due. A flush error also lets writes go on, since no further flush can
            // come.
            return quit_ || flush_error_ || written_ - settled_ <= max_unsettled_;
        });
        platform::SpoolHandle* file = file_;
        const char* data = data_;
        const std::size_t size = size_;
        // Unlocked so the flusher and the caller's wait or release can proceed during the disk
        // write.
        hold.unlock();
        const std::error_code ec = platform::write_spool(*file, data, size);
        const std::uint64_t written = file->written;
        hold.lock();
        if (ec && !write_error_) write_error_ = ec;
        written_ = written;
        pending_ = false;
        caller_wake_.notify_one();
        if (flush_due()) flusher_wake_.notify_one();
    }
}

void BlockWriter::run_flusher() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        flusher_wake_.wait(hold, [this] { return quit_ || flush_due(); });
        if (quit_) return;
        const int fd = file_->fd;
        const std::uint64_t from = settled_;
        const std::uint64_t upto = written_;
        // Keeps flush_due false and end() waiting while the range is settled without the lock.
        flushing_ = true;
        hold.unlock();
        const std::error_code ec = platform::settle_spool(fd, from, upto);
        hold.lock();
        flushing_ = false;
        if (ec) flush_error_ = ec;
        // Advances even on error; flush_error_ then stops further flushes through flush_due.
        settled_ = upto;
        caller_wake_.notify_one();
        // The writer may be waiting for the unsettled bytes to drop.
        writer_wake_.notify_one();
    }
}

}  // namespace gw
