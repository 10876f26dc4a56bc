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

unsigned char level(double v, double low, double high) {
    const double range = high - low;
    double frac;
    if (range > 0) {
        frac = (v - low) / range;
    } else {
        // high = low + 1e-9 is no wider than low itself for large values: step at low.
        frac = v > low ? 1.0 : 0.0;
    }
    if (std::isnan(frac)) frac = 0.0;  // infinite samples: inf/inf
    frac = std::clamp(frac, 0.0, 1.0);
    // nearbyint rounds halves to even under the default rounding mode.
    return static_cast<unsigned char>(std::nearbyint(255.0 * frac));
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

std::optional<std::string> _encode_png_gray(const std::vector<double>& samples, long long width,
                                            long long height) {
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
    const size_t low_index =
        std::max<long long>(0, static_cast<long long>(static_cast<double>(n) * 0.01) - 1);
    const size_t high_index =
        std::min<size_t>(n - 1, static_cast<size_t>(static_cast<double>(n) * 0.99));
    std::vector<double> sorted(values);
    const double low = order_statistic(sorted, low_index);
    double high = order_statistic(sorted, high_index);
    if (!(high > low)) high = low + 1e-9;

    const size_t w = static_cast<size_t>(width);
    std::string raw;
    raw.reserve(n + static_cast<size_t>(height));
    for (size_t i = 0; i < n; ++i) {
        if (i % w == 0) raw += '\0';  // filter type 0 before each row
        raw += static_cast<char>(level(values[i], low, high));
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
