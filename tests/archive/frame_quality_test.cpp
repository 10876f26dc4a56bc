/*
 * Tests measure_plane and measure_frame_file, which look for stars in one image plane. They report
 * a status string with star count, FWHM, HFR, background and background noise. star_field draws
 * synthetic frames with stars of known width on a noisy sky, so measured values can be compared
 * with what was drawn. Other cases check the status for starless, blank, tiny, invalid or
 * unsupported input, and that FITS files are read with BZERO scaling.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "archive/frame_quality.h"
#include "support/fits_writer.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

// Gaussian sigma for a FWHM of 1, since FWHM = 2·sqrt(2 ln 2)·sigma ≈ 2.3548·sigma.
constexpr double SIGMA_PER_FWHM = 1.0 / 2.3548200450309493;

// A sky of `sky` counts with Gaussian noise and `stars` round Gaussian stars of the given FWHM
// on a grid (well apart, away from the edges), each pixel the star's light integrated over it.
std::vector<double> star_field(int w, int h, int stars, double fwhm, double sky = 1000.0,
                               double noise = 10.0, unsigned seed = 7) {
    // A fixed seed keeps the noise, star positions and fluxes repeatable, so the tolerances below
    // stay stable.
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    std::vector<double> px(static_cast<std::size_t>(w) * h);
    for (double& v : px) v = sky + gauss(rng);
    const double s = fwhm * SIGMA_PER_FWHM;
    // Stars sit on a per_row by per_row grid in equal gaps, with up to half a pixel of jitter. For
    // example, 49 stars on 400 x 300 give 7 per row and gaps of 50 and 37.5 pixels.
    const int per_row = static_cast<int>(std::ceil(std::sqrt(stars)));
    const double gap_x = static_cast<double>(w) / (per_row + 1);
    const double gap_y = static_cast<double>(h) / (per_row + 1);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5), bright(3000.0, 20000.0);
    // The Gaussian cumulative distribution. Its difference across a pixel's two edges is the share
    // of the star's light in that pixel, taken separately in x and y.
    const auto cdf = [s](double x) { return 0.5 * std::erfc(-x / (s * std::sqrt(2.0))); };
    for (int k = 0; k < stars; ++k) {
        const double cx = gap_x * (k % per_row + 1) + jitter(rng);
        const double cy = gap_y * (k / per_row + 1) + jitter(rng);
        const double flux = bright(rng);
        // Light is added out to 6 sigma, rounded up: FWHM 3 gives sigma 1.27 and r = 8, so each
        // star covers a 17 x 17 box.
        const int r = static_cast<int>(std::ceil(6 * s));
        for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
            for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
                const double fx = cdf(x + 0.5 - cx) - cdf(x - 0.5 - cx);
                const double fy = cdf(y + 0.5 - cy) - cdf(y - 0.5 - cy);
                px[static_cast<std::size_t>(y) * w + x] += flux * fx * fy;
            }
    }
    return px;
}

std::vector<float> floats(const std::vector<double>& v) {
    return {v.begin(), v.end()};
}

TEST(FrameQuality, StarsOfKnownWidthAreCountedAndMeasured) {
    struct Case {
        int w, h, stars;
        double fwhm;
    };
    for (const Case c :
         {Case{400, 300, 49, 3.0}, Case{640, 480, 100, 4.5}, Case{500, 500, 36, 7.0}}) {
        std::vector<float> px = floats(star_field(c.w, c.h, c.stars, c.fwhm));
        // The star count must be within 3 of those drawn and the FWHM within 10 % of the drawn
        // width. HFR must be exactly half the FWHM, background near the 1000 sky, and RMS near the
        // noise of 10.
        const FrameQuality q = measure_plane(px, c.w, c.h);
        ASSERT_EQ(q.status, "ok") << c.fwhm;
        EXPECT_NEAR(static_cast<double>(q.stars), c.stars, 3.0) << c.fwhm;
        ASSERT_TRUE(q.fwhm_px);
        EXPECT_NEAR(*q.fwhm_px, c.fwhm, 0.1 * c.fwhm) << c.fwhm;
        EXPECT_NEAR(*q.hfr_px, *q.fwhm_px / 2.0, 1e-9);
        EXPECT_NEAR(*q.background, 1000.0, 5.0);
        EXPECT_NEAR(*q.background_rms, 10.0, 1.5);
    }
}

TEST(FrameQuality, WhatHoldsNoStarsOrCannotBeMeasuredSaysSo) {
    // Noise alone and a constant frame both give no stars. An all-NaN plane and a 4 x 4 plane
    // cannot be measured at all.
    std::vector<float> noise = floats(star_field(200, 200, 0, 3.0));
    EXPECT_EQ(measure_plane(noise, 200, 200).status, "no stars found");
    std::vector<float> flat(200 * 200, 5000.0F);
    EXPECT_EQ(measure_plane(flat, 200, 200).status, "no stars found");
    std::vector<float> missing(200 * 200, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(measure_plane(missing, 200, 200).status, "cannot measure");
    std::vector<float> tiny(4 * 4, 1.0F);
    EXPECT_EQ(measure_plane(tiny, 4, 4).status, "cannot measure");
    // A few missing pixels among stars do not stop the measurement.
    std::vector<float> holed = floats(star_field(300, 300, 25, 4.0));
    // Every 97th pixel is made infinite, about 930 of the 90000.
    for (std::size_t i = 0; i < holed.size(); i += 97)
        holed[i] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(measure_plane(holed, 300, 300).status, "ok");
}

// A blend whose moments overflow (values near the float limit among NaN, ones and denormals, as
// a fuzzer found them) leaves every distance to its children NaN: the deblending must still give
// each pixel to a child that exists.
TEST(FrameQuality, ABlendWhoseMomentsOverflowIsMeasuredWithoutHarm) {
    const std::uint32_t bits[] = {
        0x7fc00000, 0x7fc00000, 0x7fc00000, 0x7fc00000, 0x7fc00000, 0x7f0000c0, 0x3f800000,
        0x3f800000, 0x3f800000, 0x3f200000, 0x3f800000, 0x00800000, 0x00007fc0, 0x00007fc0,
        0x00007fc0, 0x00007f44, 0x00007fc0, 0x00007fc0, 0x00003f80, 0x00003f80, 0x00003f80,
        0x00003f80, 0x00003f80, 0x20003f80, 0x8000003f, 0x8000003f, 0x007fc000, 0x007fc000,
        0x007fc000, 0x007f4400, 0x007fc000, 0x007fc000, 0x003f8000, 0x003f8000, 0x003f8000,
        0x003f8000, 0x003f8000, 0x003f8000, 0x003f3f00, 0x003f3f00};
    std::vector<float> plane(8 * 8);
    // The 40 words repeat to fill 64 pixels, each reinterpreted as a float bit pattern.
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = std::bit_cast<float>(bits[i % std::size(bits)]);
    const std::string status = measure_plane(plane, 8, 8).status;
    // Any of the three known statuses passes; the test checks only that measuring ends with one of
    // them.
    EXPECT_TRUE(status == "ok" || status == "no stars found" || status == "cannot measure")
        << status;
}

TEST(FrameQuality, FitsFilesAreReadWithTheirScalingAndOddOnesRefused) {
    test::TempDir dir;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        test::write_file(dir.path() / name, bytes);
        return dir.path() / name;
    };
    // Unsigned 16-bit data as cameras write it: signed values with BZERO 32768.
    std::vector<double> field = star_field(320, 240, 36, 4.0, 1000.0);
    // Values are rounded and shifted down by 32768 for signed 16-bit storage. BZERO must restore
    // the 1000 sky for the background check.
    for (double& v : field) v = std::round(v) - 32768.0;
    const FrameQuality q = measure_frame_file(write(
        "u16.fits",
        test::fits_image(16, {320, 240}, field,
                         {test::fits_card("BZERO", "32768"), test::fits_card("BSCALE", "1")})));
    ASSERT_EQ(q.status, "ok");
    EXPECT_NEAR(*q.background, 1000.0, 5.0);
    EXPECT_NEAR(*q.fwhm_px, 4.0, 0.4);

    // 8-bit data, a three-plane cube, a file cut in half and plain text each give cannot measure,
    // while a missing file throws instead.
    const std::vector<double> small(64 * 48, 10.0);
    EXPECT_EQ(measure_frame_file(write("8bit.fits", test::fits_image(8, {64, 48}, small))).status,
              "cannot measure");
    std::vector<double> cube(64 * 48 * 3, 10.0);
    EXPECT_EQ(measure_frame_file(write("rgb.fits", test::fits_image(16, {64, 48, 3}, cube))).status,
              "cannot measure");
    std::string cut = test::fits_image(-32, {320, 240}, star_field(320, 240, 9, 3.0));
    cut.resize(cut.size() / 2);
    EXPECT_EQ(measure_frame_file(write("cut.fits", cut)).status, "cannot measure");
    EXPECT_EQ(measure_frame_file(write("text.fits", "not a frame")).status, "cannot measure");
    EXPECT_THROW(measure_frame_file(dir.path() / "gone.fits"), std::system_error);
}

}  // namespace
}  // namespace gw
