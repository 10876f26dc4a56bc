// FITS header reading and preview rendering; frames are written once to a temporary folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "archive/fits.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The key is padded to 8 characters and the whole record to 80, so card("NAXIS", "2") gives "NAXIS
// = 2" plus 69 spaces; a value longer than 70 characters is cut short.
std::string card(const std::string& key, const std::string& value) {
    std::string rec = key;
    rec.resize(8, ' ');
    rec += "= " + value;
    rec.resize(80, ' ');
    return rec;
}

// The random suffix is drawn once, so every frame in the run shares one folder, which main removes
// at the end.
const fs::path& bench_dir() {
    static const fs::path dir =
        fs::temp_directory_path() / ("gw-fits-bench-" + std::to_string(std::random_device()()));
    return dir;
}

// A frame with a one-block header and pseudo-random big-endian data, written once per process.
fs::path frame_file(const std::string& name, int bitpix, long long naxis1, long long naxis2) {
    fs::create_directories(bench_dir());
    const fs::path path = bench_dir() / name;
    // The benchmark library calls each benchmark function more than once, so an existing file is
    // reused rather than written again.
    if (fs::exists(path)) return path;
    std::string head = card("SIMPLE", "T") + card("BITPIX", std::to_string(bitpix)) +
                       card("NAXIS", "2") + card("NAXIS1", std::to_string(naxis1)) +
                       card("NAXIS2", std::to_string(naxis2));
    // Five cards take 400 bytes, so END and the padding to 2880 fit in a single FITS block.
    head += "END";
    head.resize(2880, ' ');
    std::ofstream out(path, std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    const int bps = std::abs(bitpix) / 8;
    // The fixed seed makes every run write the same data.
    std::mt19937 rng(7);
    std::string row(static_cast<std::size_t>(naxis1 * bps), '\0');
    for (long long y = 0; y < naxis2; ++y) {
        for (long long x = 0; x < naxis1; ++x) {
            std::uint32_t v = rng();
            // v % 5000 * 0.25 spans 0 to 1249.75, so the floats lie between 1000 and 2249.75, and
            // their bit patterns are then written like integers.
            if (bitpix == -32) {
                const float f = 1000.0f + static_cast<float>(v % 5000) * 0.25f;
                std::memcpy(&v, &f, 4);
            }
            // Bytes go out most significant first; with bps 2 only the low 16 bits of v are used.
            for (int b = 0; b < bps; ++b)
                row[static_cast<std::size_t>(x * bps + b)] =
                    static_cast<char>(v >> (8 * (bps - 1 - b)));
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    return path;
}

void BM_ReadFitsHeaderTwoBlocks(benchmark::State& state) {
    const std::string bytes =
        read_all(fs::path(GW_FIXTURES_DIR) / "fits/nina_light_ngc6888_0001.fits");
    // Only the header bytes are passed on, so the timed loop parses cards and not image data.
    const std::string head = bytes.substr(0, gw::header_size(bytes));
    for (auto _ : state) benchmark::DoNotOptimize(gw::read_fits_header(head));
    state.counters["keywords"] = static_cast<double>(gw::read_fits_header(head).size());
}
BENCHMARK(BM_ReadFitsHeaderTwoBlocks)->Unit(benchmark::kMicrosecond);

void preview_file(benchmark::State& state, const fs::path& path) {
    std::ifstream warm(path, std::ios::binary);
    // Reading the whole file once before the loop lets the timed runs measure decoding rather than
    // disk reads.
    warm.ignore(std::numeric_limits<std::streamsize>::max());  // into the OS cache
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        const auto png = gw::preview_png_file(in);
        if (!png) state.SkipWithError("no preview");
        benchmark::DoNotOptimize(png);
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1048576.0;
}

void BM_PreviewInt16_6000x4000(benchmark::State& state) {
    preview_file(state, frame_file("i16_6000x4000.fits", 16, 6000, 4000));
}
BENCHMARK(BM_PreviewInt16_6000x4000)->Unit(benchmark::kMillisecond);

void BM_PreviewFloat32_5000x5000(benchmark::State& state) {
    preview_file(state, frame_file("f32_5000x5000.fits", -32, 5000, 5000));
}
BENCHMARK(BM_PreviewFloat32_5000x5000)->Unit(benchmark::kMillisecond);

void BM_EncodePngGray256(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<double> samples(256 * 256);
    for (double& v : samples) v = rng() % 65536;
    for (auto _ : state) benchmark::DoNotOptimize(gw::encode_png_gray(samples, 256, 256));
}
BENCHMARK(BM_EncodePngGray256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The error_code overload keeps a failed cleanup from throwing after all benchmarks have
    // finished.
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
    return 0;
}
