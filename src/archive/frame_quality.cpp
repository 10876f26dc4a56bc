#include "archive/frame_quality.h"

// SEP's header declares C functions without saying so.
extern "C" {
#include <sep.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "archive/archive_layout.h"
#include "archive/fits_header.h"
#include "platform/base/regular_file.h"

namespace gw {

namespace {

constexpr float DETECT_SIGMA = 5.0F;        // stars: 5 sigma above the sky
constexpr int MIN_AREA = 5;                 // pixels above the threshold, after smoothing
constexpr int MIN_RAW_PIXELS = 3;           // and before: a hot pixel is no star
constexpr int BACK_TILE = 64;               // background mesh, pixels
constexpr int BACK_FILTER = 3;              // background smoothing, tiles
constexpr std::size_t MAX_MEASURED = 2000;  // brightest stars whose radius is measured
constexpr double FWHM_PER_HFR = 2.0;        // of a Gaussian: 2.3548 sigma over 1.1774 sigma
// Object pixels one extraction may hold: SEP's usual stack first, a larger one for a frame whose
// nebula fills it (allocating the larger one for every frame would cost more than measuring).
constexpr std::size_t PIXSTACK = 300000;
constexpr std::size_t PIXSTACK_LARGE = 4000000;
constexpr int SEP_PIXSTACK_FULL = 2;  // sep_extract's status when the stack ran out
// Smoothing before detection, the usual 3 x 3 pyramid.
constexpr float KERNEL[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

FrameQuality cannot() {
    FrameQuality q;
    q.status = quality_status::CANNOT;
    return q;
}

double median_of(std::vector<double> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2) return *mid;
    return (*mid + *std::max_element(v.begin(), mid)) / 2.0;
}

// Missing samples take the median of the others, so that they neither make nor hide stars.
bool fill_missing(std::vector<float>& px) {
    std::vector<double> finite;
    const std::size_t stride = std::max<std::size_t>(1, px.size() / 200000);
    std::size_t missing = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
        if (!std::isfinite(px[i])) {
            ++missing;
            continue;
        }
        if (i % stride == 0) finite.push_back(px[i]);
    }
    if (missing * 2 > px.size() || finite.empty()) return false;
    if (missing == 0) return true;
    const auto fill = static_cast<float>(median_of(std::move(finite)));
    for (float& v : px)
        if (!std::isfinite(v)) v = fill;
    return true;
}

struct Background {
    sep_bkg* p = nullptr;
    ~Background() { sep_bkg_free(p); }
};
struct Catalog {
    sep_catalog* p = nullptr;
    ~Catalog() { sep_catalog_free(p); }
};

// The half-flux radius of each star (brightest first), within a radius that holds all of a
// typical star's light.
std::vector<double> half_flux_radii(const sep_image& im, const sep_catalog& cat,
                                    const std::vector<int>& stars) {
    std::vector<double> sizes;
    for (int i : stars) sizes.push_back(cat.a[i]);
    const double rmax = std::clamp(6.0 * median_of(sizes), 3.0, 50.0);
    std::vector<int> order = stars;
    std::sort(order.begin(), order.end(), [&](int x, int y) { return cat.flux[x] > cat.flux[y]; });
    if (order.size() > MAX_MEASURED) order.resize(MAX_MEASURED);
    std::vector<double> radii;
    const double half = 0.5;
    for (int i : order) {
        double r = 0.0;
        short flag = 0;
        if (sep_flux_radius(&im, cat.x[i], cat.y[i], rmax, 0, 5, 0, nullptr, &half, 1, &r, &flag) !=
            0)
            continue;
        if ((flag & SEP_APER_TRUNC) || !(r > 0.0) || !std::isfinite(r)) continue;
        radii.push_back(r);
    }
    return radii;
}

double sample(const unsigned char* p, int bitpix) {
    switch (bitpix) {
        case 16:
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
        case 32:
            return static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                             std::uint32_t{p[2]} << 8 | p[3]);
        case -32:
            return std::bit_cast<float>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                        std::uint32_t{p[2]} << 8 | p[3]);
        default: {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = bits << 8 | p[i];
            return std::bit_cast<double>(bits);
        }
    }
}

double header_number(const Json& header, const char* key, double fallback) {
    const auto it = header.find(key);
    return it != header.end() && it->is_number() && std::isfinite(it->get<double>())
               ? it->get<double>()
               : fallback;
}

}  // namespace

FrameQuality measure_plane(std::vector<float>& pixels, long long width, long long height) {
    if (width < 8 || height < 8 || width * height > QUALITY_MAX_PIXELS ||
        pixels.size() != static_cast<std::size_t>(width * height) || !fill_missing(pixels))
        return cannot();
    sep_set_extract_pixstack(PIXSTACK);
    sep_image im{};
    im.data = pixels.data();
    im.dtype = SEP_TFLOAT;
    im.w = static_cast<int>(width);
    im.h = static_cast<int>(height);
    im.noise_type = SEP_NOISE_NONE;

    // The sky is mapped on every second pixel of every second row (the same noise per pixel,
    // a quarter of the work), in tiles that cover BACK_TILE pixels of the frame.
    const long long sw = (width + 1) / 2;
    const long long sh = (height + 1) / 2;
    std::vector<float> sub(static_cast<std::size_t>(sw * sh));
    for (long long y = 0; y < sh; ++y)
        for (long long x = 0; x < sw; ++x)
            sub[static_cast<std::size_t>(y * sw + x)] =
                pixels[static_cast<std::size_t>(2 * y * width + 2 * x)];
    sep_image sky{};
    sky.data = sub.data();
    sky.dtype = SEP_TFLOAT;
    sky.w = static_cast<int>(sw);
    sky.h = static_cast<int>(sh);
    sky.noise_type = SEP_NOISE_NONE;
    Background bkg;
    if (sep_background(&sky, BACK_TILE / 2, BACK_TILE / 2, BACK_FILTER, BACK_FILTER, 0.0, &bkg.p) !=
        0)
        return cannot();
    FrameQuality q;
    q.background = sep_bkg_global(bkg.p);
    q.background_rms = sep_bkg_globalrms(bkg.p);
    if (!std::isfinite(*q.background) || !std::isfinite(*q.background_rms)) return cannot();
    q.status = quality_status::NO_STARS;
    // A flat field has no noise to stand stars above.
    if (!(*q.background_rms > 0.0)) return q;
    // Each pixel less the sky of its 2 x 2 cell (the sky is smooth over far more).
    std::vector<float> line(static_cast<std::size_t>(sw));
    for (long long y = 0; y < height; ++y) {
        if (y % 2 == 0 && sep_bkg_line(bkg.p, static_cast<int>(y / 2), line.data(), SEP_TFLOAT))
            return cannot();
        float* row = pixels.data() + y * width;
        for (long long x = 0; x < width; ++x) row[x] -= line[static_cast<std::size_t>(x / 2)];
    }

    im.noiseval = *q.background_rms;
    im.noise_type = SEP_NOISE_STDDEV;
    Catalog cat;
    const auto extract = [&] {
        return sep_extract(&im, DETECT_SIGMA, SEP_THRESH_REL, MIN_AREA, KERNEL, 3, 3,
                           SEP_FILTER_CONV, 32, 0.005, 1, 1.0, &cat.p);
    };
    int status = extract();
    if (status == SEP_PIXSTACK_FULL) {
        sep_set_extract_pixstack(PIXSTACK_LARGE);
        status = extract();
    }
    if (status != 0) return cannot();
    std::vector<int> stars;
    for (int i = 0; i < cat.p->nobj; ++i)
        if (!(cat.p->flag[i] & SEP_OBJ_TRUNC) && cat.p->tnpix[i] >= MIN_RAW_PIXELS &&
            cat.p->a[i] > 0.0F)
            stars.push_back(i);
    if (stars.empty()) return q;
    const std::vector<double> radii = half_flux_radii(im, *cat.p, stars);
    if (radii.empty()) return q;
    q.status = quality_status::OK;
    q.stars = static_cast<long long>(stars.size());
    q.hfr_px = median_of(radii);
    q.fwhm_px = FWHM_PER_HFR * *q.hfr_px;
    return q;
}

FrameQuality measure_frame_file(const std::filesystem::path& path) {
    std::string head;
    if (const auto ec = platform::read_regular_head(path, HEADER_READ, head))
        throw std::system_error(ec, "read");
    const Json header = read_fits_header(head);
    const auto geometry = image_geometry(header);
    if (!geometry || geometry->bitpix == 8) return cannot();
    // A cube of several planes (colour, a stack) is no single frame.
    const auto naxis = header.find("NAXIS3");
    if (naxis != header.end() && naxis->is_number_integer() && naxis->get<long long>() > 1)
        return cannot();
    // Named copies, not a structured binding: lambdas below capture them.
    const int bitpix = geometry->bitpix;
    const long long width = geometry->naxis1;
    const long long height = geometry->naxis2;
    const int bps = geometry->bps;
    if (width > QUALITY_MAX_PIXELS / height) return cannot();
    const double bzero = header_number(header, "BZERO", 0.0);
    const double bscale = header_number(header, "BSCALE", 1.0);

    const std::uint64_t offset = header_size(head);
    const auto count = static_cast<std::size_t>(width * height);
    std::vector<float> pixels;
    pixels.reserve(count);
    std::uint64_t at = 0;
    unsigned char carry[8];
    int carried = 0;
    const auto take = [&](const unsigned char* p) {
        const double v = bzero + bscale * sample(p, bitpix);
        // Beyond a float's range a sample counts as missing, like a NaN.
        pixels.push_back(std::fabs(v) <= std::numeric_limits<float>::max()
                             ? static_cast<float>(v)
                             : std::numeric_limits<float>::quiet_NaN());
    };
    const bool fast16 = bitpix == 16 && std::fabs(bzero) + std::fabs(bscale) * 32768.0 <=
                                            std::numeric_limits<float>::max();
    const auto ec = platform::read_regular_pieces(
        path, offset + count * static_cast<std::uint64_t>(bps), platform::FILE_READ_PIECE,
        [&](const char* data, std::size_t n) {
            const auto* p = reinterpret_cast<const unsigned char*>(data);
            std::size_t i = at < offset ? std::min<std::uint64_t>(offset - at, n) : 0;
            at += n;
            // A sample split between two pieces, then the whole ones, then the start of the next.
            while (carried && i < n) {
                carry[carried++] = p[i++];
                if (carried == bps) {
                    take(carry);
                    carried = 0;
                }
            }
            if (fast16) {
                // Most frames: 16-bit samples whose scaled values all fit a float.
                for (; i + 2 <= n; i += 2) {
                    const auto raw =
                        static_cast<std::int16_t>(static_cast<std::uint16_t>(p[i] << 8 | p[i + 1]));
                    pixels.push_back(static_cast<float>(bzero + bscale * raw));
                }
            }
            for (; i + bps <= n; i += bps) take(p + i);
            while (i < n) carry[carried++] = p[i++];
            return true;
        });
    if (ec) throw std::system_error(ec, "read");
    if (pixels.size() != count) return cannot();  // the data end early
    return measure_plane(pixels, width, height);
}

}  // namespace gw
