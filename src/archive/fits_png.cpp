#include "archive/fits_png.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace gw {

namespace {

constexpr unsigned char PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr int PNG_ZLIB_LEVEL = 6;

void put_u32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void put_chunk(std::string& out, const char (&type)[5], const std::string& payload) {
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += payload;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + start),
                static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

double order_statistic(std::vector<double>& values, size_t index) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                     values.end());
    return values[index];
}

// Where v lies between low and high, clamped to [0, 1].
double fraction(double v, double low, double high) {
    const double range = high - low;
    double frac;
    if (range > 0) {
        frac = (v - low) / range;
    } else {
        // high = low + 1e-9 is no wider than low itself for large values: step at low.
        frac = v > low ? 1.0 : 0.0;
    }
    if (std::isnan(frac)) frac = 0.0;  // infinite samples: inf/inf
    return std::clamp(frac, 0.0, 1.0);
}

unsigned char grey_of(double frac) {
    // nearbyint rounds halves to even under the default rounding mode.
    return static_cast<unsigned char>(std::nearbyint(255.0 * frac));
}

constexpr double ASINH_BETA = 12.0;
constexpr double STF_SHADOWS = 2.8;      // normalised median deviations below the median
constexpr double STF_BACKGROUND = 0.25;  // where the median lands
constexpr double MAD_TO_SIGMA = 1.4826;

// The midtones transfer function: 0 -> 0, m -> 0.5, 1 -> 1.
double midtones(double m, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return (m - 1) * x / ((2 * m - 1) * x - m);
}

// Grey levels of the screen transfer function, or no value where the samples have no spread.
std::optional<std::string> auto_levels(const std::vector<double>& values, size_t width) {
    std::vector<double> sorted(values);
    const size_t n = sorted.size();
    const double median = order_statistic(sorted, n / 2);
    const double top = *std::max_element(values.begin(), values.end());
    std::vector<double> deviation(n);
    for (size_t i = 0; i < n; ++i) deviation[i] = std::abs(values[i] - median);
    const double mad = order_statistic(deviation, n / 2) * MAD_TO_SIGMA;
    const double low =
        std::max(*std::min_element(values.begin(), values.end()), median - STF_SHADOWS * mad);
    if (!(top > low) || !std::isfinite(top - low)) return std::nullopt;
    const double mid = (median - low) / (top - low);
    if (!(mid > 0 && mid < 1)) return std::nullopt;
    const double m = mid * (STF_BACKGROUND - 1) / (2 * STF_BACKGROUND * mid - STF_BACKGROUND - mid);
    std::string raw;
    raw.reserve(n + n / width);
    for (size_t i = 0; i < n; ++i) {
        if (i % width == 0) raw += '\0';
        raw += static_cast<char>(grey_of(midtones(m, (values[i] - low) / (top - low))));
    }
    return raw;
}

std::optional<std::string> deflate_level6(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  PNG_ZLIB_LEVEL) != Z_OK)
        return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace

std::optional<std::string> encode_png_gray(const std::vector<double>& samples, long long width,
                                           long long height, Stretch stretch) {
    if (samples.empty() || width < 1 || height < 1) return std::nullopt;
    if (width > std::numeric_limits<std::int32_t>::max() ||
        height > std::numeric_limits<std::int32_t>::max() ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) !=
            samples.size())
        return std::nullopt;

    // A NaN has no place in the order; it counts as 0.0, as non-finite pixels do when sampled.
    std::vector<double> values(samples);
    for (double& v : values)
        if (std::isnan(v)) v = 0.0;

    const size_t n = values.size();
    const size_t w = static_cast<size_t>(width);
    std::optional<std::string> stf;
    if (stretch == Stretch::auto_stretch) stf = auto_levels(values, w);
    const size_t low_index =
        std::max<long long>(0, static_cast<long long>(static_cast<double>(n) * 0.01) - 1);
    const size_t high_index =
        std::min<size_t>(n - 1, static_cast<size_t>(static_cast<double>(n) * 0.99));
    std::vector<double> sorted(values);
    const double low = order_statistic(sorted, low_index);
    double high = order_statistic(sorted, high_index);
    if (!(high > low)) high = low + 1e-9;

    std::string raw;
    if (stf) {
        raw = std::move(*stf);
    } else {
        // Samples without spread (a flat frame of one value) stretch linearly.
        const double asinh_scale = std::asinh(ASINH_BETA);
        raw.reserve(n + static_cast<size_t>(height));
        for (size_t i = 0; i < n; ++i) {
            if (i % w == 0) raw += '\0';  // filter type 0 before each row
            double frac = fraction(values[i], low, high);
            if (stretch == Stretch::asinh) frac = std::asinh(ASINH_BETA * frac) / asinh_scale;
            raw += static_cast<char>(grey_of(frac));
        }
    }
    const auto idat = deflate_level6(raw);
    if (!idat) return std::nullopt;

    std::string ihdr;
    put_u32(ihdr, static_cast<std::uint32_t>(width));
    put_u32(ihdr, static_cast<std::uint32_t>(height));
    ihdr +=
        std::string{8, 0, 0, 0, 0};  // bit depth 8, greyscale, deflate, no filter set, no interlace

    std::string png(reinterpret_cast<const char*>(PNG_SIGNATURE), sizeof PNG_SIGNATURE);
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", *idat);
    put_chunk(png, "IEND", "");
    return png;
}

}  // namespace gw
