#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace gw {

class Archive;

// Runs the archive's hash_missing_frames, then measure_missing_frames (frame quality), on a thread
// of its own `delay` after it is made (the start of the program gets the disk first) and every
// `pause` after the last round ended, until destroyed (which stops the current read and joins the
// thread).
class HashPass {
  public:
    explicit HashPass(Archive& archive, std::chrono::milliseconds delay = std::chrono::seconds(10),
                      std::chrono::milliseconds pause = std::chrono::seconds(30));
    ~HashPass();
    HashPass(const HashPass&) = delete;
    HashPass& operator=(const HashPass&) = delete;

  private:
    void run();
    bool rest(std::chrono::milliseconds how_long);  // false once stopped

    Archive& archive_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds pause_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;  // last: started once the members it uses exist
};

}  // namespace gw
