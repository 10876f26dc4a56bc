#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "common/json.h"

namespace gw {

inline constexpr std::size_t FITS_BLOCK = 2880;  // bytes in one FITS block
inline constexpr std::size_t FITS_RECORD = 80;   // bytes in one header record
// The most header blocks examined (1,474,560 bytes).
inline constexpr std::size_t MAX_HEADER_BLOCKS = 512;

// The primary header of a FITS file from its first bytes: keyword -> text, logical, integer,
// finite real or null, in order of first appearance, the first value of a keyword winning.
// Empty when the bytes do not begin with "SIMPLE". Never fails.
Json read_fits_header(std::string_view bytes);

// Offset of the first data byte: the end of the block holding the first record that begins with
// "END", or of the block where the bytes ran out; 1,474,560 when 512 blocks hold no END.
std::size_t header_size(std::string_view bytes);

// Layout of the first image plane.
struct ImageGeometry {
    int bitpix;        // 8, 16, 32, -32 or -64
    long long naxis1;  // samples per row, > 0
    long long naxis2;  // rows, > 0
    int bps;           // bytes per sample
};

// No value unless NAXIS >= 2, NAXIS1 and NAXIS2 > 0 and BITPIX is supported (all integers).
std::optional<ImageGeometry> image_geometry(const Json& header);

}  // namespace gw
