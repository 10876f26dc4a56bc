#pragma once
#include <optional>
#include <string>
#include <vector>

namespace gw {

// An 8-bit greyscale PNG of `samples` (row order), stretched linearly between the sorted sample
// at index max(0, trunc(n*0.01)-1) and the one at min(n-1, trunc(n*0.99)). Exactly IHDR, one
// IDAT (filter 0, zlib level 6) and IEND. No value without samples, for a width or height below
// 1, or when the samples do not fill width x height.
std::optional<std::string> _encode_png_gray(const std::vector<double>& samples, long long width,
                                            long long height);

}  // namespace gw
