#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/spool_file.h"

namespace gw {

// The one thread that writes a spool's full buffers while the next one fills, so that receiving
// and writing overlap with one write in flight at most. Started with the first write, ended with
// the object.
class BlockWriter {
  public:
    BlockWriter() = default;
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Hands `size` bytes at `data` to the thread; they must stay put until wait() has returned.
    // Only after wait(): one write at a time.
    void start(platform::SpoolHandle& file, const char* data, std::size_t size);
    // Waits for the write in flight, if any, and gives its error.
    std::error_code wait();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    platform::SpoolHandle* file_ = nullptr;  // under mutex_, with data_ and size_
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool pending_ = false;  // a write is handed over and not yet done
    bool quit_ = false;
    std::error_code result_;
    std::thread thread_;
};

}  // namespace gw
