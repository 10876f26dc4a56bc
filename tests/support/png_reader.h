#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::test {

// An 8-bit greyscale PNG taken apart: chunk types in order, IHDR fields and the pixel levels.
struct GrayPng {
    std::vector<std::string> chunks;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
    std::vector<int> filters;          // filter byte of each row
    std::vector<std::uint8_t> levels;  // width x height, row-major
};

// Decodes with zlib's inflate; no value when the signature, a chunk length or CRC, the IHDR or
// the image data are wrong, or a row uses a filter other than 0 (None).
std::optional<GrayPng> read_gray_png(std::string_view png);

// True when the pngcheck program accepts the file (writes it to a temporary file first). pngcheck
// is a Linux program: the Windows build's suites, under Wine, leave the check to read_gray_png
// and give true.
bool pngcheck_accepts(const std::string& png);

}  // namespace gw::test
