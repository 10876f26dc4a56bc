/*
 * Builds a small preview of the first image plane of a FITS file, held either in memory or behind
 * a seekable stream. Both sources offer the same read_at call, so one template path serves both.
 * read_head fetches just enough header bytes, and the header functions give the geometry and data
 * offset. sample_grid then reads every step-th sample of every step-th row without loading the
 * data part, and encode turns that grid into a greyscale PNG.
 */
#include "archive/fits_preview.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <system_error>

#include "archive/fits_header.h"

namespace gw {

namespace {

// The most header bytes read_head fetches: 512 blocks of 2,880 bytes, the same cap header_size
// applies.
constexpr std::size_t HEADER_READ_LIMIT = FITS_BLOCK * MAX_HEADER_BLOCKS;
// Samples closer together than this are read a row stretch at a time rather than one by one.
constexpr std::uint64_t SPARSE_GAP = 4096;
constexpr std::size_t READ_WINDOW = 1 << 16;

class MemorySource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read_at(std::uint64_t offset, char* out, std::size_t n) {
        if (offset >= bytes_.size()) return 0;
        const std::size_t got = std::min<std::uint64_t>(n, bytes_.size() - offset);
        std::memcpy(out, bytes_.data() + offset, got);
        return got;
    }

  private:
    std::string_view bytes_;
};

class StreamSource {
  public:
    explicit StreamSource(std::istream& in) : in_(in) {}
    // Bytes past the end are missing data; a read error of the system is thrown to the caller.
    std::size_t read_at(std::uint64_t offset, char* out, std::size_t n) {
        // A short read sets eof and fail, and a failed stream refuses to seek, so the state is
        // cleared first; otherwise every read after one short read would report nothing.
        in_.clear();
        if (!in_.seekg(static_cast<std::streamoff>(offset))) {
            if (in_.bad()) throw std::system_error(EIO, std::generic_category(), "seek");
            return 0;
        }
        in_.read(out, static_cast<std::streamsize>(n));
        if (in_.bad()) throw std::system_error(EIO, std::generic_category(), "read");
        return static_cast<std::size_t>(in_.gcount());
    }

  private:
    std::istream& in_;
};

// The header bytes, read a few blocks at a time until a block with END turns up, the bytes run
// out or 512 blocks are in.
template <typename Source>
std::string read_head(Source& src) {
    std::string head;
    // The first try asks for 4 blocks (11,520 bytes). Each later try quadruples, capped: 46,080,
    // 184,320, 737,280, then 1,474,560 bytes. Only bytes not yet held are read.
    std::size_t want = 4 * FITS_BLOCK;
    for (;;) {
        const std::size_t have = head.size();
        head.resize(want);
        const std::size_t got = src.read_at(have, head.data() + have, want - have);
        head.resize(have + got);
        if (head.compare(0, 6, "SIMPLE") != 0) return head;  // not FITS: nothing more to read
        // header_size counts only through the block holding END; without END in the held bytes it
        // reports a block beyond them, so the loop goes on asking for more.
        if (head.size() < want || want >= HEADER_READ_LIMIT || header_size(head) <= head.size())
            return head;
        want = std::min(want * 4, HEADER_READ_LIMIT);
    }
}

// Reads one big-endian sample: 8 as an unsigned byte, 16 and 32 as two's-complement, and -32 and
// -64 as IEEE floats with NaN and infinities read as 0.0. Anything else falls to the -64 case.
double decode(const unsigned char* p, int bitpix) {
    switch (bitpix) {
        case 8:
            return p[0];
        case 16:
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
        case 32:
            return static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                             std::uint32_t{p[2]} << 8 | p[3]);
        case -32: {
            const std::uint32_t bits = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                       std::uint32_t{p[2]} << 8 | p[3];
            const double v = std::bit_cast<float>(bits);
            return std::isfinite(v) ? v : 0.0;
        }
        default: {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = bits << 8 | p[i];
            const double v = std::bit_cast<double>(bits);
            return std::isfinite(v) ? v : 0.0;
        }
    }
}

template <typename Source>
std::optional<PreviewSamples> sample_grid(Source& src, int max_px) {
    if (max_px < 1) return std::nullopt;
    const std::string head = read_head(src);
    const auto geometry = image_geometry(read_fits_header(head));
    if (!geometry) return std::nullopt;
    const std::uint64_t offset = header_size(head);
    const auto [bitpix, naxis1, naxis2, bps] = *geometry;

    // A plane too large to address cannot be in any file: its samples are missing.
    const auto max_offset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Tests naxis1 * bps * naxis2 > max - offset through divisions, so the product is never
    // computed.
    if (static_cast<std::uint64_t>(naxis1) > (max_offset - offset) /
                                                 static_cast<std::uint64_t>(bps) /
                                                 static_cast<std::uint64_t>(naxis2))
        return std::nullopt;

    const long long longest = std::max(naxis1, naxis2);
    // Ceiling of the longer side over max_px, at least 1: a 1000 x 600 plane with max_px 256 gives
    // 1000 / 256 = 3 rest 232, so step 4.
    const long long step = std::max(1LL, longest / max_px + (longest % max_px != 0));
    // Counts are ceilings too: step 4 turns 1000 x 600 into 250 x 150, with row and column 0
    // included.
    PreviewSamples out{
        naxis1 / step + (naxis1 % step != 0), naxis2 / step + (naxis2 % step != 0), step, {}};
    out.samples.reserve(static_cast<std::size_t>(out.width * out.height));

    const std::uint64_t row_bytes = static_cast<std::uint64_t>(naxis1) * bps;
    const std::uint64_t gap = static_cast<std::uint64_t>(step) * bps;
    std::string window;
    for (long long yi = 0; yi < out.height; ++yi) {
        // row_end lies just past the last grid sample of this row, so a window never reads beyond
        // it.
        const std::uint64_t row = offset + static_cast<std::uint64_t>(yi * step) * row_bytes;
        const std::uint64_t row_end = row + static_cast<std::uint64_t>(out.width - 1) * gap + bps;
        std::uint64_t win_start = 0;
        std::size_t win_len = 0;
        for (long long xi = 0; xi < out.width; ++xi) {
            const std::uint64_t at = row + static_cast<std::uint64_t>(xi) * gap;
            // A read happens when the sample is not wholly inside the window. Both start at 0 for
            // each row, so a row's first sample always reads.
            if (at < win_start || at + bps > win_start + win_len) {
                // Gaps above 4,096 bytes read one sample per call (step 600 with -64 data gives
                // 4,800). Smaller gaps read up to 64 KiB at once, covering the samples that
                // follow.
                const std::size_t len = gap > SPARSE_GAP
                                            ? bps
                                            : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                  READ_WINDOW, row_end - at));
                window.resize(len);
                win_start = at;
                win_len = src.read_at(at, window.data(), len);
                // Fewer than bps bytes means the data end before this sample, so there is no
                // preview.
                if (win_len < static_cast<std::size_t>(bps)) return std::nullopt;
            }
            const auto* p =
                reinterpret_cast<const unsigned char*>(window.data() + (at - win_start));
            out.samples.push_back(decode(p, bitpix));
        }
    }
    return out;
}

std::optional<std::string> encode(const std::optional<PreviewSamples>& s, Stretch stretch) {
    if (!s) return std::nullopt;
    return encode_png_gray(s->samples, s->width, s->height, stretch);
}

}  // namespace

std::optional<PreviewSamples> preview_samples_file(std::istream& file, int max_px) {
    StreamSource src(file);
    return sample_grid(src, max_px);
}

std::optional<PreviewSamples> preview_samples(std::string_view bytes, int max_px) {
    MemorySource src(bytes);
    return sample_grid(src, max_px);
}

std::optional<std::string> preview_png_file(std::istream& file, int max_px, Stretch stretch) {
    return encode(preview_samples_file(file, max_px), stretch);
}

std::optional<std::string> preview_png(std::string_view bytes, int max_px, Stretch stretch) {
    return encode(preview_samples(bytes, max_px), stretch);
}

}  // namespace gw
