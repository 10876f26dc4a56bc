#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/fits_png.h"

namespace gw {

inline constexpr int PREVIEW_MAX_PX = 256;

// The regular grid of pixels a preview shows: every step-th column of every step-th row of the
// first image plane, decoded from big-endian storage (non-finite floats as 0.0), in row order.
struct PreviewSamples {
    long long width;
    long long height;
    long long step;
    std::vector<double> samples;
};

// Samples a FITS file by seeking to each grid pixel; the data part is never read whole.
// No value when the header describes no supported 2-D image or the data end before the last
// sample. A read error of the stream (its bad state) throws std::system_error.
std::optional<PreviewSamples> preview_samples_file(std::istream& file, int max_px = PREVIEW_MAX_PX);
std::optional<PreviewSamples> preview_samples(std::string_view bytes, int max_px = PREVIEW_MAX_PX);

// An 8-bit greyscale PNG whose longer side is at most max_px, stretched as asked (by default
// linearly between the 1 % and 99 % points of the samples); no value as for the samples.
std::optional<std::string> preview_png_file(std::istream& file, int max_px = PREVIEW_MAX_PX,
                                            Stretch stretch = Stretch::linear);
std::optional<std::string> preview_png(std::string_view bytes, int max_px = PREVIEW_MAX_PX,
                                       Stretch stretch = Stretch::linear);

}  // namespace gw
