#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace gw {

class Database;

// Gives every image record without a digest or header facts those (frames filed by an earlier
// release, records of a restored setup), reading their files one at a time. Each file is read
// under the archive's gate and lock, so no ingest, move or import changes it meanwhile, and what
// was read is kept only when the record still names that file. Gives how many records it
// completed; ends early, having recorded nothing for the file it was reading, once `stop` is true.
std::size_t hash_missing_frames(Database& db, const std::atomic<bool>& stop);

// Runs hash_missing_frames, then measure_missing_frames (frame quality), on a thread of its own
// `delay` after it is made (the start of the program gets the disk first) and every `pause` after
// the last round ended, until destroyed (which stops the current read and joins the thread).
class HashPass {
  public:
    explicit HashPass(Database& db, std::chrono::milliseconds delay = std::chrono::seconds(10),
                      std::chrono::milliseconds pause = std::chrono::seconds(30));
    ~HashPass();
    HashPass(const HashPass&) = delete;
    HashPass& operator=(const HashPass&) = delete;

  private:
    void run();
    bool rest(std::chrono::milliseconds how_long);  // false once stopped

    Database& db_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds pause_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;  // last: started once the members it uses exist
};

}  // namespace gw
