// measure_plane on arbitrary samples: the first two bytes give the width and height (8 to 71),
// the rest are the pixels as floats (NaN, infinities and huge values included), repeated to
// fill the plane. The result must be one of the three verdicts with finite figures.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/frame_quality.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const long long w = 8 + data[0] % 64;
    const long long h = 8 + data[1] % 64;
    const std::size_t n = (size - 2) / 4;
    if (n == 0) return 0;
    std::vector<float> px(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < px.size(); ++i) std::memcpy(&px[i], data + 2 + (i % n) * 4, 4);
    const gw::FrameQuality q = gw::measure_plane(px, w, h);
    const bool known = q.status == gw::quality_status::OK ||
                       q.status == gw::quality_status::NO_STARS ||
                       q.status == gw::quality_status::CANNOT;
    if (!known) std::abort();
    for (const auto& v : {q.hfr_px, q.fwhm_px, q.background, q.background_rms})
        if (v && !std::isfinite(*v)) std::abort();
    return 0;
}
