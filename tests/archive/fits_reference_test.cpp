// Frames written by independent software (astropy) in the header styles of capture programs,
// with the header map, parsed fields and preview that this reader must give for each.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "archive/fits.h"
#include "support/png_reader.h"
#include "support/sha256.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

// Fixture folder, found once from the location of expected.json and kept in a function-local
// static.
const std::filesystem::path& reference_dir() {
    static const std::filesystem::path dir = test::fixture_path("fits/expected.json").parent_path();
    return dir;
}

// The files array of expected.json, parsed once. Each entry names a frame and records its byte
// count, header, geometry, parsed fields and preview figures.
const Json& expected_files() {
    static const Json files = Json::parse(test::read_fixture("fits/expected.json")).at("files");
    return files;
}

// The reader must keep every keyword in file order, since the key list has to equal header_order
// exactly. Each tabled keyword must then have its JSON kind and value. Any type other than text,
// logical, integer or real means the value must be null.
void expect_header(const Json& got, const Json& file) {
    std::vector<std::string> keys;
    for (const auto& item : got.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, file["header_order"].get<std::vector<std::string>>());
    for (const auto& [key, want] : file["header"].items()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(got.contains(key));
        const Json& value = got[key];
        const std::string type = want["type"];
        if (type == "text") {
            EXPECT_TRUE(value.is_string());
        } else if (type == "logical") {
            EXPECT_TRUE(value.is_boolean());
        } else if (type == "integer") {
            EXPECT_TRUE(value.is_number_integer());
        } else if (type == "real") {
            EXPECT_TRUE(value.is_number_float());
        } else {
            EXPECT_TRUE(value.is_null());
        }
        EXPECT_EQ(value, want["value"]);
    }
}

// The first keyword whose value is present, not empty text, not the number 0 and not false.
std::string source_key(const Json& header, const char* first, const char* second) {
    // For example, a header with OBJCTRA = 0 and RA = 10.5 takes RA, and a missing or empty
    // DATE-OBS falls back to DATE.
    const auto it = header.find(first);
    if (it == header.end() || *it == "" || *it == false || (it->is_number() && *it == 0))
        return second;
    return first;
}

// Returns a reference to a static null for an absent key, so callers get a reference that outlives
// the call and the parsers see JSON null.
const Json& member_or_null(const Json& header, const std::string& key) {
    static const Json null_value;
    const auto it = header.find(key);
    return it == header.end() ? null_value : *it;
}

// A null expectation means the parser must give no value; otherwise the value must agree within
// 1e-9.
void expect_near_or_null(std::optional<double> got, const Json& want) {
    ASSERT_EQ(got.has_value(), !want.is_null());
    if (got) {
        EXPECT_NEAR(*got, want.get<double>(), 1e-9);
    }
}

// Chooses the source keyword for RA, Dec and date, and checks each choice against the table. It
// then parses the chosen values and the OBJECT tokens, with a missing keyword parsed as null.
void expect_parsed(const Json& header, const Json& parsed) {
    const std::string ra_key = source_key(header, "OBJCTRA", "RA");
    const std::string dec_key = source_key(header, "OBJCTDEC", "DEC");
    const std::string date_key = source_key(header, "DATE-OBS", "DATE");
    EXPECT_EQ(ra_key, parsed["ra_from"]);
    EXPECT_EQ(dec_key, parsed["dec_from"]);
    EXPECT_EQ(date_key, parsed["date_from"]);
    expect_near_or_null(parse_ra_hours(member_or_null(header, ra_key)), parsed["ra_hours"]);
    expect_near_or_null(parse_dec_deg(member_or_null(header, dec_key)), parsed["dec_deg"]);
    const auto date = parse_date_obs(member_or_null(header, date_key));
    EXPECT_EQ(date ? Json(*date) : Json(), parsed["date_obs"]);
    EXPECT_EQ(Json(extract_object_tokens(member_or_null(header, "OBJECT"))),
              parsed["object_tokens"]);
}

// A null preview means both the sample path and the PNG path must fail. Otherwise the grid, its
// first row, the stretch ends, the first PNG row and a SHA-256 of all levels are compared with the
// table.
void expect_preview(const std::string& bytes, const Json& want) {
    const auto samples = preview_samples(bytes);
    const auto png = preview_png(bytes);
    ASSERT_EQ(samples.has_value(), !want.is_null());
    ASSERT_EQ(png.has_value(), !want.is_null());
    if (!samples) return;
    EXPECT_EQ(samples->width, want["width"]);
    EXPECT_EQ(samples->height, want["height"]);
    EXPECT_EQ(samples->step, want["step"]);
    ASSERT_EQ(samples->samples.size(), want["n"]);
    const auto width = static_cast<std::size_t>(samples->width);
    EXPECT_EQ(Json(std::vector<double>(samples->samples.begin(), samples->samples.begin() + width)),
              want["samples_first_row"]);

    // The stretch ends are the sampled values at the tabled indices.
    std::vector<double> sorted = samples->samples;
    std::sort(sorted.begin(), sorted.end());
    // The ends are taken by index into the sorted samples. When high does not exceed low, as in a
    // flat frame, high becomes low + 1e-9 so the span is never zero.
    const double low = sorted.at(want["low_index"].get<std::size_t>());
    double high = sorted.at(want["high_index"].get<std::size_t>());
    if (!(high > low)) high = low + 1e-9;
    EXPECT_EQ(low, want["low"].get<double>());
    EXPECT_EQ(high, want["high"].get<double>());

    const auto decoded = test::read_gray_png(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // The levels are copied into a string only so they can be hashed as bytes.
    const std::string levels(decoded->levels.begin(), decoded->levels.end());
    EXPECT_EQ(test::sha256_hex(levels), want["pixels_sha256"]);
    EXPECT_EQ(Json(std::vector<int>(decoded->levels.begin(), decoded->levels.begin() + width)),
              want["pixels_first_row"]);
    EXPECT_TRUE(test::pngcheck_accepts(*png));
}

TEST(FitsReference, EveryFileReadsAsExpected) {
    // Exactly nine fixtures are expected, so a lost entry fails here instead of shrinking the
    // loop.
    ASSERT_EQ(expected_files().size(), 9u);
    for (const Json& file : expected_files()) {
        const std::string name = file["file"];
        SCOPED_TRACE(name);
        const std::string bytes = test::read_fixture("fits/" + name);
        // A size check first catches a fixture changed on disk before any result is compared.
        ASSERT_EQ(bytes.size(), file["bytes"]);

        const Json header = read_fits_header(bytes);
        expect_header(header, file);
        EXPECT_EQ(header_size(bytes), file["header_size"]);

        const auto geometry = image_geometry(header);
        ASSERT_EQ(geometry.has_value(), !file["geometry"].is_null());
        if (geometry) {
            EXPECT_EQ(geometry->bitpix, file["geometry"]["bitpix"]);
            EXPECT_EQ(geometry->naxis1, file["geometry"]["naxis1"]);
            EXPECT_EQ(geometry->naxis2, file["geometry"]["naxis2"]);
            EXPECT_EQ(geometry->bps, file["geometry"]["bps"]);
        }
        expect_parsed(header, file["parsed"]);
        expect_preview(bytes, file["preview"]);
    }
}

// For each entry that lists a png, the preview read from the fixture file must equal the stored
// PNG byte for byte. The stored file's own hash is checked too, so a changed fixture and a changed
// encoder fail on different lines.
TEST(FitsReference, PreviewsEqualTheExpectedPngFiles) {
    int compared = 0;
    for (const Json& file : expected_files()) {
        if (!file.contains("png")) continue;
        SCOPED_TRACE(file["file"].get<std::string>());
        std::ifstream in(reference_dir() / file["file"].get<std::string>(), std::ios::binary);
        const auto png = preview_png_file(in);
        ASSERT_TRUE(png);
        const std::string expected_png =
            test::read_file(reference_dir() / file["png"].get<std::string>());
        EXPECT_EQ(test::sha256_hex(expected_png), file["png_sha256"]);
        EXPECT_EQ(test::sha256_hex(*png), file["png_sha256"]);
        EXPECT_TRUE(*png == expected_png);
        ++compared;
    }
    // The count guards against the loop skipping every entry.
    EXPECT_EQ(compared, 2);
}

}  // namespace
}  // namespace gw
