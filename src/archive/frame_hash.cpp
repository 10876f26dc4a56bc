/*
 * Computes a frame's content hash as a streamed 128-bit XXH3 digest plus a byte count. update
 * feeds pieces in order, finish renders the canonical digest as 32 lowercase hex characters, and
 * hash_regular_file drives one hasher through a whole file.
 */
#include "archive/frame_hash.h"

#include <algorithm>
#include <limits>

#include "archive/archive_layout.h"
#include "platform/base/regular_file.h"

// Header-only use: the same code on every platform, no library to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace gw {

// Kept behind a pointer so xxhash.h is included only here and not in frame_hash.h.
struct FrameHasher::State {
    XXH3_state_t xxh;
};

FrameHasher::FrameHasher() : state_(std::make_unique<State>()) {
    reset();
}

FrameHasher::~FrameHasher() = default;

void FrameHasher::reset() {
    XXH3_128bits_reset(&state_->xxh);
    size_ = 0;
}

void FrameHasher::update(const char* data, std::size_t size) {
    XXH3_128bits_update(&state_->xxh, data, size);
    size_ += size;
}

ContentHash FrameHasher::finish() const {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->xxh));
    static constexpr char HEX[] = "0123456789abcdef";
    ContentHash out;
    out.size = size_;
    out.digest.reserve(2 * sizeof canonical.digest);
    // Each byte gives two characters, high nibble first: byte 0x3f becomes "3f".
    for (unsigned char byte : canonical.digest) {
        out.digest += HEX[byte >> 4];
        out.digest += HEX[byte & 15];
    }
    return out;
}

std::optional<ContentHash> hash_regular_file(const std::filesystem::path& file,
                                             const std::atomic<bool>* stop, std::string* head) {
    FrameHasher hasher;
    if (head) head->clear();
    const auto ec = platform::read_regular_pieces(
        file, std::numeric_limits<std::uint64_t>::max(), platform::FILE_READ_PIECE,
        [&](const char* data, std::size_t n) {
            hasher.update(data, n);
            // Returning false asks the read to end. The flag is polled after every piece, so a
            // stop takes effect within one FILE_READ_PIECE.
            return !(stop && stop->load(std::memory_order_relaxed));
        });
    if (ec) return std::nullopt;
    return hasher.finish();
}

}  // namespace gw
