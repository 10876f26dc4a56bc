#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/frame_content.h"

namespace gw {

// Digests bytes that arrive in pieces, as an upload streams in.
class FrameHasher {
  public:
    FrameHasher();
    ~FrameHasher();
    FrameHasher(const FrameHasher&) = delete;
    FrameHasher& operator=(const FrameHasher&) = delete;

    void update(const char* data, std::size_t size);
    // The digest of everything given since construction (or the last reset).
    ContentHash finish() const;
    void reset();

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint64_t size_ = 0;
};

// The content hash of a regular file read from the start; no value when it cannot be read, is no
// longer a regular file, or `stop` became true while it was being read. With `head`, its first
// HEADER_READ bytes are kept there too (the header, read in the same pass).
std::optional<ContentHash> hash_regular_file(const std::filesystem::path& file,
                                             const std::atomic<bool>* stop = nullptr,
                                             std::string* head = nullptr);

}  // namespace gw
