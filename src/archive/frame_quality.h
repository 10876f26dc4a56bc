#pragma once
#include <filesystem>
#include <vector>

#include "store/frame_quality.h"

namespace gw {

// Largest frame measured, in pixels (a 100-megapixel sensor); a larger one cannot be measured.
inline constexpr long long QUALITY_MAX_PIXELS = 100'000'000;

// Measures the stars of one image plane (row order, data units; non-finite values count as
// missing): the sky background and its noise, then the stars found 5 sigma above it, their
// median half-flux radius and the full width at half maximum of a Gaussian of that radius.
// `pixels` is used as working space. Never throws for what the data are.
FrameQuality measure_plane(std::vector<float>& pixels, long long width, long long height);

// The same for a FITS file's primary image: "cannot measure" for what holds no single 2-D plane
// of 16- or 32-bit integers or floats (8-bit pictures, colour cubes, files that end early).
// A read error of the disk throws std::system_error.
FrameQuality measure_frame_file(const std::filesystem::path& path);

}  // namespace gw
