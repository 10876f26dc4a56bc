/*
 * Parses a PNG into its list of chunk types and, for 8-bit grayscale images whose rows all use
 * filter 0, into its pixel levels. Chunks are walked and CRC-checked, IDAT data is joined and
 * inflated with zlib, then split into rows. pngcheck_accepts hands the bytes to the pngcheck tool
 * where the platform has it.
 */
#include "support/png_reader.h"

#include <zlib.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace gw::test {

namespace {

// Reads four bytes at `at` as a big-endian unsigned value; callers check the bounds first.
std::uint32_t be32(std::string_view s, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(s[at])} << 24 |
           std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 16 |
           std::uint32_t{static_cast<unsigned char>(s[at + 2])} << 8 |
           static_cast<unsigned char>(s[at + 3]);
}

std::optional<std::string> inflate_all(const std::string& data) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
        // Z_BUF_ERROR with no input left means the data ended before the stream did; stopping here
        // avoids looping forever, and the result is rejected below as incomplete.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    // Input left over after the end of the zlib stream also counts as failure.
    const bool complete = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!complete) return std::nullopt;
    return out;
}

}  // namespace

std::optional<GrayPng> read_gray_png(std::string_view png) {
    static constexpr char SIGNATURE[] = "\x89PNG\r\n\x1a\n";
    if (png.substr(0, 8) != std::string_view(SIGNATURE, 8)) return std::nullopt;
    GrayPng out;
    std::string idat;
    std::size_t at = 8;
    while (at < png.size()) {
        // Each chunk is length (4), type (4), data (len) and CRC (4), so 12 bytes plus len must
        // fit.
        if (at + 12 > png.size()) return std::nullopt;
        const std::uint32_t len = be32(png, at);
        if (at + 12 + len > png.size()) return std::nullopt;
        const std::string_view type_and_data = png.substr(at + 4, 4 + len);
        // The CRC covers the type and data, not the length.
        const uLong crc =
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(type_and_data.data()),
                  static_cast<uInt>(type_and_data.size()));
        if (crc != be32(png, at + 8 + len)) return std::nullopt;
        const std::string type(type_and_data.substr(0, 4));
        const std::string_view data = type_and_data.substr(4);
        out.chunks.push_back(type);
        if (type == "IHDR") {
            // IHDR data is 13 bytes; the compression and filter method bytes at 10 and 11 are not
            // read.
            if (len != 13) return std::nullopt;
            out.width = be32(data, 0);
            out.height = be32(data, 4);
            out.bit_depth = static_cast<unsigned char>(data[8]);
            out.colour_type = static_cast<unsigned char>(data[9]);
            out.interlace = static_cast<unsigned char>(data[12]);
        } else if (type == "IDAT") {
            idat += data;
        }
        at += 12 + len;
    }
    // IHDR must come first, and only colour type 0 (grayscale) at bit depth 8 is decoded.
    if (out.chunks.empty() || out.chunks.front() != "IHDR" || out.bit_depth != 8 ||
        out.colour_type != 0)
        return std::nullopt;
    const auto raw = inflate_all(idat);
    // Each row is one filter byte plus one byte per pixel: width 4 and height 3 need exactly 15
    // inflated bytes.
    const std::size_t stride = out.width + 1;
    if (!raw || raw->size() != stride * out.height) return std::nullopt;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const int filter = static_cast<unsigned char>((*raw)[y * stride]);
        // Only filter type 0 is accepted, so the levels are the raw bytes as stored.
        if (filter != 0) return std::nullopt;
        out.filters.push_back(filter);
        for (std::uint32_t x = 0; x < out.width; ++x)
            out.levels.push_back(static_cast<std::uint8_t>((*raw)[y * stride + 1 + x]));
    }
    return out;
}

bool pngcheck_accepts(const std::string& png) {
#ifdef _WIN32
    // On Windows the check only asks for non-empty bytes.
    return !png.empty();
#else
    TempDir dir;
    const auto file = dir / "preview.png";
    write_file(file, png);
    // The file goes into a temporary directory and pngcheck runs quietly through the shell; exit
    // status 0 means it accepted the file.
    const std::string cmd = "pngcheck -q '" + file.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
#endif
}

}  // namespace gw::test
