#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/spool_file.h"

namespace gw {

// Writes a spool's pieces on its own thread while the next one arrives (one write in flight at
// most), and flushes what lies behind on a second thread, so that receiving, writing
// and the disk's own work all overlap and the flush at the end has little left. The writes wait
// when more than `max_unsettled` bytes are not yet flushed, so a slow disk slows the upload
// rather than filling the file cache. The threads start with the first large piece and end
// with the object.
class BlockWriter {
  public:
    static constexpr std::uint64_t SETTLE_PIECE = 32 << 20;
    static constexpr std::uint64_t MAX_UNSETTLED = 128 << 20;
    // Smaller pieces are written on the caller's thread until the threads have started.
    static constexpr std::size_t INLINE_WRITE = 256 << 10;

    explicit BlockWriter(std::uint64_t settle_piece = SETTLE_PIECE,
                         std::uint64_t max_unsettled = MAX_UNSETTLED)
        : settle_piece_(settle_piece), max_unsettled_(std::max(max_unsettled, settle_piece)) {}
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // The file the next writes go to, until end(). The caller leaves it alone until then.
    void begin(platform::SpoolHandle& file);
    // Hands `size` bytes at `data` to the writer; they must stay put until wait(),
    // end() or a release() naming them has returned.
    // Only after wait(): one write at a time.
    void start(const char* data, std::size_t size);
    // Waits for the write in flight, if any; gives the first error of a write or a flush of the
    // current file.
    std::error_code wait();
    // Waits for the write in flight if its bytes lie between `begin` and `end` (about to be
    // written over); its error is still told by the next wait() or end().
    void release(const char* begin, const char* end);
    // Waits for the write in flight and for the flusher to be done with the file, which is the
    // caller's again (to finish or close it); gives the first error as wait().
    std::error_code end();

  private:
    void run_writer();
    void run_flusher();
    std::error_code first_error() const { return write_error_ ? write_error_ : flush_error_; }
    bool flush_due() const;  // under mutex_

    const std::uint64_t settle_piece_;
    const std::uint64_t max_unsettled_;
    std::mutex mutex_;
    // Each thread waits on its own: the writer for a piece, the flusher for enough written, the
    // caller for a write or a flush done.
    std::condition_variable writer_wake_;
    std::condition_variable flusher_wake_;
    std::condition_variable caller_wake_;
    platform::SpoolHandle* file_ = nullptr;  // the current file, between begin() and end()
    const char* data_ = nullptr;             // the write handed over
    std::size_t size_ = 0;
    bool pending_ = false;       // a write is handed over and not yet done
    bool flushing_ = false;      // the flusher works on the current file
    std::uint64_t written_ = 0;  // of the current file, as of the last write done
    std::uint64_t settled_ = 0;  // flushed and out of the cache up to here
    bool quit_ = false;
    std::error_code write_error_;
    std::error_code flush_error_;
    std::thread writer_;
    std::thread flusher_;
};

}  // namespace gw
