/*
 * Tests of the FITS preview path. preview_samples and preview_samples_file take the first pixel of
 * each step-by-step cell of the first image plane, and preview_png and preview_png_file stretch
 * those samples into a grayscale PNG. Frames are built with the fits_writer helpers, in memory or
 * as sparse files on disk. The checks cover grid size and order, decoding of each BITPIX with
 * BZERO scaling, refusal of unsupported or truncated input, and that the stretch limits come only
 * from the sampled pixels.
 */
#include "archive/fits_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "support/fits_writer.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

using test::fits_card;
using test::fits_image;

// Missing pixels as a float frame stores them; the decoder must read both NaN and infinity as 0.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Runs the whole path and decodes the PNG back to its gray levels. Any failure gives an empty
// vector, which no real case expects.
std::vector<std::uint8_t> preview_levels(std::string_view bytes) {
    const auto png = preview_png(bytes);
    if (!png) return {};
    const auto decoded = test::read_gray_png(*png);
    return decoded ? decoded->levels : std::vector<std::uint8_t>{};
}

TEST(PreviewSamples, GridSizeOfLargeFramesReadFromFile) {
    struct Case {
        long long naxis1, naxis2, step, width, height;
    };
    test::TempDir dir;
    // In every row, step is the larger axis divided by 256 and rounded up, and each output side is
    // its axis divided by step and rounded up. For example, 6000 / 256 = 23.4 gives step 24, and
    // 4000 / 24 = 166.7 gives 167 rows.
    for (const Case& c : {Case{6000, 4000, 24, 250, 167}, Case{4144, 2822, 17, 244, 166},
                          Case{256, 100, 1, 256, 100}, Case{257, 10, 2, 129, 5}}) {
        SCOPED_TRACE(c.naxis1);
        // A sparse file: the header, then zero data of the full size.
        const auto path = dir / "frame.fits";
        test::write_file(path, fits_image(16, {c.naxis1, c.naxis2}, {}));
        // The header fills one 2880-byte block and 16-bit data takes 2 bytes per pixel. Resizing
        // extends the file with zeros, so the test never writes a full-size image itself.
        std::filesystem::resize_file(path, 2880 + c.naxis1 * c.naxis2 * 2);
        std::ifstream in(path, std::ios::binary);
        const auto s = preview_samples_file(in);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->step, c.step);
        EXPECT_EQ(s->width, c.width);
        EXPECT_EQ(s->height, c.height);
        EXPECT_EQ(s->samples.size(), static_cast<std::size_t>(c.width * c.height));

        // The first read has consumed its stream, so the PNG path gets a fresh one from the start.
        std::ifstream again(path, std::ios::binary);
        const auto png = preview_png_file(again);
        ASSERT_TRUE(png);
        const auto decoded = test::read_gray_png(*png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
    }
}

TEST(PreviewSamples, TakesTheFirstPixelOfEachStepCellInRowOrder) {
    // 257 x 10 gives step 2; pixel value encodes its position.
    std::vector<double> values;
    // The value (x + 7y) mod 256 ties each pixel to its place, so a wrong row or column shows up
    // as a different number. With step 2, the grid keeps x = 0, 2, …, 256 and y = 0, 2, …, 8.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 257; ++x) values.push_back((x + 7 * y) % 256);
    const auto s = preview_samples(fits_image(8, {257, 10}, values));
    ASSERT_TRUE(s);
    std::vector<double> expected;
    for (int y = 0; y < 10; y += 2)
        for (int x = 0; x < 257; x += 2) expected.push_back((x + 7 * y) % 256);
    EXPECT_EQ(s->samples, expected);
}

TEST(PreviewSamples, DecodesEveryBitpixBigEndian) {
    struct Case {
        int bitpix;
        std::vector<double> stored;
        std::vector<double> expected;
    };
    // Integers must come back exactly, even at their extremes. Float NaN and either infinity must
    // come back as 0.
    const std::vector<Case> cases = {
        {8, {0, 1, 128, 255}, {0, 1, 128, 255}},
        {16, {-32768, -1, 258, 32767}, {-32768, -1, 258, 32767}},
        {32, {-2147483648.0, -1, 16909060, 2147483647}, {-2147483648.0, -1, 16909060, 2147483647}},
        {-32, {1.5, -2.25, NaN, INF}, {1.5, -2.25, 0.0, 0.0}},
        {-64, {1e300, -0.1, NaN, -INF}, {1e300, -0.1, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitpix);
        const auto s = preview_samples(fits_image(c.bitpix, {2, 2}, c.stored));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->samples, c.expected);
    }
}

TEST(PreviewPng, NoValueWithoutASupportedImage) {
    const std::vector<double> four = {1, 2, 3, 4};
    // Input that must give no PNG: empty, not FITS, BITPIX 64, a one-axis image, a zero-length
    // axis, and axes of 2^62 each. A 2 x 2 16-bit frame needs 8 data bytes, so 2880 + 7 stops one
    // byte short, while 2880 + 8 holds all four pixels.
    for (const std::string& bytes : {
             std::string(),
             std::string("not a FITS file at all"),
             test::fits_header({fits_card("SIMPLE", "T"), fits_card("BITPIX", "64"),
                                fits_card("NAXIS", "2"), fits_card("NAXIS1", "2"),
                                fits_card("NAXIS2", "2")}) +
                 std::string(2880, '\0'),
             fits_image(16, {4}, four),
             fits_image(16, {0, 4}, {}),
             // Cut off within the last sampled pixel.
             fits_image(16, {2, 2}, four).substr(0, 2880 + 7),
             // Dimensions no file can hold.
             fits_image(-64, {4611686018427387904LL, 4611686018427387904LL}, {}),
         }) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(preview_png(bytes));
    }
    // The last sampled pixel present but the rest of the data missing: still a preview.
    EXPECT_TRUE(preview_png(fits_image(16, {2, 2}, four).substr(0, 2880 + 8)));
    // A second argument of 0 gives no value, even for a complete frame.
    EXPECT_FALSE(preview_png(fits_image(16, {2, 2}, four), 0));
}

TEST(PreviewPng, TruncatedDataGivesNoValueFromAFileToo) {
    test::TempDir dir;
    const auto path = dir / "cut.fits";
    test::write_file(path, fits_image(16, {600, 400}, {}));
    // The file reader must refuse a frame whose sampled rows lie past the end of the file, as the
    // in-memory reader does.
    std::filesystem::resize_file(path, 2880 + 600 * 398 * 2);  // the last sampled rows are missing
    std::ifstream in(path, std::ios::binary);
    EXPECT_FALSE(preview_png_file(in));
}

// Neither an all-NaN frame (read as all 0) nor a constant frame has any spread, and both must
// render black rather than fail.
TEST(PreviewPng, FlatFramesAreBlack) {
    const std::vector<double> nan_frame(12, NaN);
    const std::vector<double> flat(12, 1234);
    EXPECT_EQ(preview_levels(fits_image(-32, {4, 3}, nan_frame)), std::vector<std::uint8_t>(12, 0));
    EXPECT_EQ(preview_levels(fits_image(16, {4, 3}, flat)), std::vector<std::uint8_t>(12, 0));
}

// The 6 x 5 x 3 cube starts with the same 30 values as the plane. Its later planes, counting down
// from 1000, must affect neither the samples nor the stretch.
TEST(PreviewPng, CubeShowsItsFirstPlane) {
    std::vector<double> plane, cube;
    for (int i = 0; i < 30; ++i) plane.push_back(i * i);
    cube = plane;
    for (int i = 0; i < 60; ++i) cube.push_back(1000 - i);
    const auto levels = preview_levels(fits_image(16, {6, 5, 3}, cube));
    EXPECT_FALSE(levels.empty());
    EXPECT_EQ(levels, preview_levels(fits_image(16, {6, 5}, plane)));
}

// Stored values are the physical values minus 32768. With BZERO 32768 and BSCALE 1, the PNG must
// match, byte for byte, a 32-bit frame that stores the physical values directly, so scaling is
// applied before the stretch.
TEST(PreviewPng, UnsignedDataWithBzeroLooksAsIfApplied) {
    std::vector<double> physical, stored;
    for (int i = 0; i < 64; ++i) {
        physical.push_back((i * 2731) % 65536);
        stored.push_back(physical.back() - 32768);
    }
    const auto with_bzero = preview_png(
        fits_image(16, {8, 8}, stored, {fits_card("BZERO", "32768"), fits_card("BSCALE", "1")}));
    ASSERT_TRUE(with_bzero);
    EXPECT_EQ(with_bzero, preview_png(fits_image(32, {8, 8}, physical)));
}

TEST(PreviewPng, PercentilesComeFromTheSampledPixelsOnly) {
    // 512 x 4 gives step 2; every pixel off the grid is a hot pixel.
    std::vector<double> frame, grid;
    // Sampled pixels hold x (0 to 510) and every other pixel holds 30000. If any off-grid pixel
    // reached the percentiles, the high end would jump to 30000 and the grid would darken. So the
    // result must equal a 256 x 2 frame of the grid alone, whose index 255 (x = 510) is brightest
    // and white.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 512; ++x) {
            const bool sampled = x % 2 == 0 && y % 2 == 0;
            frame.push_back(sampled ? x : 30000);
            if (sampled) grid.push_back(x);
        }
    const auto levels = preview_levels(fits_image(16, {512, 4}, frame));
    ASSERT_EQ(levels.size(), 512u);
    EXPECT_EQ(levels, preview_levels(fits_image(16, {256, 2}, grid)));
    EXPECT_EQ(levels[255], 255);
}

}  // namespace
}  // namespace gw
