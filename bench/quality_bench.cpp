// Frame quality of a 6000 x 4000 16-bit light frame (a 24-megapixel APS-C sensor) with 2,000
// stars: reading the file, the sky background, finding and measuring the stars, on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/frame_quality.h"
#include "support/temp_dir.h"

namespace {

constexpr int W = 6000;
constexpr int H = 4000;
constexpr int STARS = 2000;

// Big-endian 16-bit samples with BZERO 32768, as cameras write them.
std::string frame_file() {
    // A fixed seed builds the same frame on every run, so the stars and fwhm counters stay
    // comparable between runs.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<double> px(static_cast<std::size_t>(W) * H);
    for (double& v : px) v = 1200.0 + noise(rng);
    // Centres stay 20 px from each edge, so the 17 x 17 stamp (centre ±8 px) never indexes outside
    // the frame.
    std::uniform_real_distribution<double> ux(20, W - 20), uy(20, H - 20), flux(2000, 40000);
    // Gaussian sigma for a FWHM of 3.5 px, since FWHM = 2.3548 sigma: about 1.49 px.
    const double s = 3.5 / 2.3548;
    for (int k = 0; k < STARS; ++k) {
        const double cx = ux(rng), cy = uy(rng), f = flux(rng);
        // Dividing by 2π s² normalises the profile, so the star's added counts sum to about its
        // flux f.
        for (int y = static_cast<int>(cy) - 8; y <= static_cast<int>(cy) + 8; ++y)
            for (int x = static_cast<int>(cx) - 8; x <= static_cast<int>(cx) + 8; ++x)
                px[static_cast<std::size_t>(y) * W + x] +=
                    f / (2 * M_PI * s * s) *
                    std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
    }
    std::string head;
    const auto card = [&](const std::string& text) {
        // FITS header cards are exactly 80 characters, so each card is padded with spaces.
        head += text + std::string(80 - text.size(), ' ');
    };
    card("SIMPLE  =                    T");
    card("BITPIX  =                   16");
    card("NAXIS   =                    2");
    card("NAXIS1  =                 " + std::to_string(W));
    card("NAXIS2  =                 " + std::to_string(H));
    card("BZERO   =                32768");
    card("END");
    // Rounds the header up to whole 2880-byte FITS blocks: seven cards (560 bytes) become 2880.
    head.resize((head.size() + 2879) / 2880 * 2880, ' ');
    std::string data(px.size() * 2, '\0');
    for (std::size_t i = 0; i < px.size(); ++i) {
        // Stores value − 32768 as signed 16 bits so a reader adding BZERO gets the clamped value
        // back; a sky of 1200 is stored as −31568, bits 0x84B0.
        const auto v = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(std::clamp(px[i], 0.0, 65535.0) - 32768.0)));
        // Big-endian: high byte first.
        data[2 * i] = static_cast<char>(v >> 8);
        data[2 * i + 1] = static_cast<char>(v & 0xff);
    }
    // The data is padded with zero bytes to a whole block as well.
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return head + data;
}

void BM_MeasureFrame24MP(benchmark::State& state) {
    gw::test::TempDir dir;
    const auto path = dir.path() / "light.fits";
    // The file is written once, before the loop, so only reading and measuring are timed.
    std::ofstream(path, std::ios::binary) << frame_file();
    for (auto _ : state) {
        const gw::FrameQuality q = gw::measure_frame_file(path);
        if (q.status != "ok") {
            state.SkipWithError("not measured");
            break;
        }
        // Overwritten each iteration, so the last measurement is reported; fwhm_px is read only
        // after status is "ok".
        state.counters["stars"] = static_cast<double>(q.stars);
        state.counters["fwhm"] = *q.fwhm_px;
    }
}
BENCHMARK(BM_MeasureFrame24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
