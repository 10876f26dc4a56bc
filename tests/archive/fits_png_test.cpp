#include "archive/fits_png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "support/png_reader.h"

namespace gw {
namespace {

using test::read_gray_png;

std::vector<std::uint8_t> levels_of(const std::vector<double>& samples, long long w, long long h) {
    const auto png = encode_png_gray(samples, w, h);
    if (!png) return {};
    const auto decoded = read_gray_png(*png);
    if (!decoded) return {};
    return decoded->levels;
}

TEST(EncodePngGray, StretchesMapTheSamplesAsNamed) {
    // A sky background of 1000 with noise and a few bright stars up to 60000.
    std::vector<double> samples;
    for (int i = 0; i < 100 * 100; ++i) samples.push_back(1000.0 + (i * 37 % 21) - 10);
    for (int i = 0; i < 50; ++i) samples[static_cast<std::size_t>(i * 197)] = 5000.0 + i * 1100;
    const auto grey = [&](Stretch stretch) {
        const auto png = encode_png_gray(samples, 100, 100, stretch);
        EXPECT_TRUE(png);
        return read_gray_png(*png)->levels;
    };
    const auto linear = grey(Stretch::linear);
    const auto stf = grey(Stretch::auto_stretch);
    const auto soft = grey(Stretch::asinh);
    // The median pixel (the background level 1000): linear puts it mid-way between the 1 % and
    // 99 % points, the screen transfer function at a quarter of full brightness.
    const std::size_t median_pixel = 19;  // 1000 + (703 % 21) - 10 = 1000
    ASSERT_EQ(samples[median_pixel], 1000.0);
    EXPECT_NEAR(linear[median_pixel], 128, 8);
    EXPECT_NEAR(stf[median_pixel], 64, 2);
    // The brightest star is white in every stretch; asinh lifts what linear leaves dark.
    const std::size_t star = 49 * 197;
    for (const auto* levels : {&linear, &stf, &soft}) EXPECT_EQ((*levels)[star], 255);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_GE(soft[i], linear[i]) << i;
        if (linear[i] == 26) {  // a tenth of the way up: asinh(1.2) / asinh(12)
            EXPECT_NEAR(soft[i], 255 * std::asinh(1.2) / std::asinh(12.0), 1.5);
        }
    }
    // Order is kept: a brighter sample never gets a darker grey.
    for (const auto* levels : {&linear, &stf, &soft})
        for (std::size_t i = 1; i < samples.size(); ++i)
            if (samples[i] > samples[i - 1]) {
                EXPECT_GE((*levels)[i], (*levels)[i - 1]) << i;
            }
    // A frame of one value has no spread for the transfer function: it falls back to linear.
    const std::vector<double> flat(64, 7.0);
    EXPECT_EQ(encode_png_gray(flat, 8, 8, Stretch::auto_stretch),
              encode_png_gray(flat, 8, 8, Stretch::linear));
}

TEST(EncodePngGray, WritesExactlyIhdrIdatIendThatPngcheckAccepts) {
    std::vector<double> samples;
    for (int i = 0; i < 7 * 5; ++i) samples.push_back(i * 3.5 - 20);
    const auto png = encode_png_gray(samples, 7, 5);
    ASSERT_TRUE(png);
    const auto decoded = read_gray_png(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(decoded->width, 7u);
    EXPECT_EQ(decoded->height, 5u);
    EXPECT_EQ(decoded->interlace, 0);
    EXPECT_EQ(decoded->filters, std::vector<int>(5, 0));
    // The IEND chunk closes the file: empty payload and its fixed CRC.
    EXPECT_EQ(png->substr(png->size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    EXPECT_TRUE(test::pngcheck_accepts(*png));
}

TEST(EncodePngGray, StretchesBetweenThePercentileIndices) {
    struct Case {
        long long width, height;
        std::size_t low_index, high_index;
    };
    for (const Case& c : {Case{1, 1, 0, 0}, Case{50, 1, 0, 49}, Case{10, 10, 0, 99},
                          Case{40, 25, 9, 990}, Case{256, 256, 654, 64880}}) {
        SCOPED_TRACE(c.width * c.height);
        // Samples 0..n-1 written in a scrambled order, so the sorted sample at index i is i.
        const std::size_t n = static_cast<std::size_t>(c.width * c.height);
        std::vector<double> samples(n);
        for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<double>((i * 7919) % n);
        ASSERT_TRUE(n == 1 || std::gcd(n, std::size_t{7919}) == 1);
        const double low = static_cast<double>(c.low_index);
        const double high =
            c.high_index > c.low_index ? static_cast<double>(c.high_index) : low + 1e-9;
        std::vector<std::uint8_t> expected;
        for (double v : samples)
            expected.push_back(static_cast<std::uint8_t>(
                std::nearbyint(255 * std::clamp((v - low) / (high - low), 0.0, 1.0))));
        EXPECT_EQ(levels_of(samples, c.width, c.height), expected);
    }
}

TEST(EncodePngGray, RoundsHalvesToEven) {
    // low 0, high 510: level = v / 2, so 253 -> 126.5 -> 126 and 255 -> 127.5 -> 128.
    EXPECT_EQ(levels_of({0, 253, 255, 510}, 4, 1), (std::vector<std::uint8_t>{0, 126, 128, 255}));
    EXPECT_EQ(levels_of({0, 1, 3, 510}, 2, 2), (std::vector<std::uint8_t>{0, 0, 2, 255}));
}

TEST(EncodePngGray, FlatSamplesAreBlack) {
    struct Case {
        std::vector<double> samples;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {{7, 7, 7, 7}, {0, 0, 0, 0}},
        {{-3.5, -3.5}, {0, 0}},
        // Too large for low + 1e-9 to differ from low: equal stays black, above turns white.
        {{1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12,
          1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12,
          1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12,
          1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 1e12, 2e12},
         [] {
             std::vector<std::uint8_t> v(50, 0);
             v.back() = 255;
             return v;
         }()},
        {{NAN, NAN, NAN}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples.size());
        EXPECT_EQ(levels_of(c.samples, static_cast<long long>(c.samples.size()), 1), c.expected);
    }
}

TEST(EncodePngGray, NoValueWithoutAFullImage) {
    EXPECT_FALSE(encode_png_gray({}, 1, 1));
    EXPECT_FALSE(encode_png_gray({1, 2}, 0, 2));
    EXPECT_FALSE(encode_png_gray({1, 2}, 2, 0));
    EXPECT_FALSE(encode_png_gray({1, 2}, -2, -1));
    EXPECT_FALSE(encode_png_gray({1, 2, 3}, 2, 2));
}

}  // namespace
}  // namespace gw
