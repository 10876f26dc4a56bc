#pragma once
#include <optional>
#include <string>
#include <vector>

namespace gw {

// How sample values become grey levels.
enum class Stretch {
    // Linear between the sorted sample at index max(0, trunc(n*0.01)-1) and the one at
    // min(n-1, trunc(n*0.99)).
    linear,
    // A screen transfer function: black at the median less 2.8 normalised median deviations,
    // white at the largest sample, and the median brought to a quarter of full brightness.
    auto_stretch,
    // asinh(12 x) / asinh(12) of the linear stretch's fraction x: faint detail lifted, bright
    // cores kept.
    asinh,
};

// An 8-bit greyscale PNG of `samples` (row order), stretched as asked. Exactly IHDR, one IDAT
// (filter 0, zlib level 6) and IEND. No value without samples, for a width or height below 1, or
// when the samples do not fill width x height.
std::optional<std::string> encode_png_gray(const std::vector<double>& samples, long long width,
                                           long long height, Stretch stretch = Stretch::linear);

}  // namespace gw
