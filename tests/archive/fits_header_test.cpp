/*
 * Checks read_fits_header, header_size and image_geometry on bytes built by the test FITS writer.
 * read_fits_header gives an object keyed by keyword, in order of first appearance, with typed
 * values. header_size gives the bytes up to the end of the block that ends the header.
 * image_geometry checks the size keys and gives the pixel layout.
 */
#include "archive/fits_header.h"

#include <gtest/gtest.h>

#include "support/fits_writer.h"

namespace gw {
namespace {

using test::fits_card;
using test::fits_header;
using test::fits_record;

// Same JSON type and value: 300 and 300.0 compare equal in nlohmann, but are not the same here.
void expect_typed(const Json& got, const Json& expected) {
    // type_name is "number" for integers and floats alike, so the float check is what tells 300
    // from 300.0.
    EXPECT_EQ(got.type_name(), std::string(expected.type_name()));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.is_number_float(), expected.is_number_float());
}

TEST(ReadFitsHeader, BytesThatAreNotFitsGiveAnEmptyMap) {
    // The cases are: no bytes, too few bytes, a lower-case simple, an extension header first, and
    // SIMPLE shifted by a blank. None of these is read as FITS.
    for (const std::string& bytes :
         {std::string(), std::string("SIMPL"), fits_header({fits_card("simple", "T")}),
          fits_header({fits_card("XTENSION", "'IMAGE'")}), std::string(" SIMPLE = T")}) {
        SCOPED_TRACE(bytes.substr(0, 20));
        const Json h = read_fits_header(bytes);
        EXPECT_TRUE(h.is_object());
        EXPECT_TRUE(h.empty());
    }
}

TEST(ReadFitsHeader, ValueGrammar) {
    struct Case {
        std::string record;
        Json expected;
    };
    // Quoted text keeps leading blanks but loses trailing ones, and two quotes stand for one. An
    // integer too big for 64 bits, a D exponent, an overflow, inf and nan stay as their text,
    // while an underflow gives 0.0. Only capital T and F are booleans. An empty value is null.
    const std::vector<Case> cases = {
        {"OBJECT  = 'O''Neil Field'", "O'Neil Field"},
        {"OBJECT  = '  M31  '", "  M31"},
        {"OBJECT  = 'M31' / target 'x' / y", "M31"},
        {"OBJECT  = 'a/b'", "a/b"},
        {"OBJECT  = ''", ""},
        {"OBJECT  = 'unterminated   ", "unterminated"},
        {"OBJECT  = 'caf\xe9 \xb0'", "caf\xc3\xa9 \xc2\xb0"},  // Latin-1 bytes become UTF-8 text
        {"EXPTIME = 300 / [s]", 300},
        {"EXPTIME = -42", -42},
        {"EXPTIME = +7", 7},
        {"EXPTIME = 9223372036854775807", 9223372036854775807LL},
        {"EXPTIME = 18446744073709551615", 18446744073709551615ULL},
        {"EXPTIME = 123456789012345678901234567890", "123456789012345678901234567890"},
        {"EXPTIME = 300.0", 300.0},
        {"EXPTIME = 300.", 300.0},
        {"EXPTIME = .5", 0.5},
        {"EXPTIME = -1.25E-3 / exponent", -1.25e-3},
        {"EXPTIME = 1E-400", 0.0},
        {"EXPTIME = 1.5D+02", "1.5D+02"},
        {"EXPTIME = 1E400", "1E400"},
        {"EXPTIME = inf", "inf"},
        {"EXPTIME = nan", "nan"},
        {"SIMPLE2 = T", true},
        {"SIMPLE2 = F / comment", false},
        {"SIMPLE2 = t", "t"},
        {"SIMPLE2 = TRUE", "TRUE"},
        {"DATE-OBS= 2024-03-01", "2024-03-01"},
        {"FOCUS   =", nullptr},
        {"FOCUS   =          / comment alone", nullptr},
        {"FOCUS   = 12 34", "12 34"},
        {"  KEY_1=5", 5},  // equals sign anywhere, blanks before the keyword
        {"KEY-2   =   'x'", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const Json h =
            read_fits_header(fits_header({fits_card("SIMPLE", "T"), fits_record(c.record)}));
        ASSERT_EQ(h.size(), 2u);
        expect_typed(std::next(h.begin()).value(), c.expected);
    }
}

TEST(ReadFitsHeader, RecordsThatAreNoKeywordRecordsAreSkipped) {
    // Skipped records include COMMENT and HISTORY, lower-case or mixed-case keywords, HIERARCH and
    // CONTINUE records, and records with no equals sign. So are keywords over eight characters, an
    // empty keyword and blank records.
    for (const std::string rec : {"COMMENT = 5", "HISTORY   = 'x'", "lower   = 5",
                                  "Object  = 'M31'", "HIERARCH ESO DET DIT = 5", "CONTINUE  '&'",
                                  "NOEQUALS 5", "TOOLONGKEY= 5", "= 5", "", "    \t   "}) {
        SCOPED_TRACE(rec);
        const Json h = read_fits_header(fits_header({fits_card("SIMPLE", "T"), fits_record(rec)}));
        EXPECT_EQ(h, Json({{"SIMPLE", true}}));
    }
}

TEST(ReadFitsHeader, FirstValueWinsAndOrderIsFirstAppearance) {
    const Json h = read_fits_header(fits_header(
        {fits_card("SIMPLE", "F"), fits_card("OBJECT", "'M31'"), fits_card("EXPTIME", "60"),
         fits_card("OBJECT", "'M42'"), fits_card("SIMPLE", "T")}));
    // SIMPLE keeps the false it was first given, and the later OBJECT is ignored.
    EXPECT_EQ(h.dump(), R"({"SIMPLE":false,"OBJECT":"M31","EXPTIME":60})");
}

TEST(ReadFitsHeader, CommentsAndBlanksAloneLeaveSimple) {
    const std::string bytes =
        fits_header({fits_card("SIMPLE", "T"), fits_record("COMMENT  just words"), fits_record(""),
                     fits_record("HISTORY  more words")});
    EXPECT_EQ(read_fits_header(bytes), Json({{"SIMPLE", true}}));
    // A header that ends in its first block is 2880 bytes.
    EXPECT_EQ(header_size(bytes), 2880u);
}

TEST(ReadFitsHeader, AnyRecordBeginningWithEndEndsTheHeader) {
    std::vector<std::string> records = {fits_card("SIMPLE", "T"), fits_card("OBJECT", "'M31'")};
    // A block holds 2880 / 80 = 36 records. SIMPLE, OBJECT and 40 fillers make 42, so the next
    // record lands in the second block.
    for (int i = 0; i < 40; ++i) records.push_back(fits_record("COMMENT filler"));
    records.push_back(fits_card("ENDTIME", "5"));
    records.push_back(fits_card("FILTER", "'Ha'"));
    // The first header is written without its own END, so ENDTIME is what ends the reading, and
    // FILTER and AFTER are never read.
    const std::string bytes = fits_header(records, false) + fits_header({fits_card("AFTER", "1")});
    EXPECT_EQ(read_fits_header(bytes).dump(), R"({"SIMPLE":true,"OBJECT":"M31"})");
    EXPECT_EQ(header_size(bytes), 2 * 2880u);  // ENDTIME sits in the second block
}

TEST(ReadFitsHeader, DataAfterTheEndBlockIsNeverRead) {
    const std::string bytes =
        fits_header({fits_card("SIMPLE", "T")}) + fits_header({fits_card("LATER", "1")}, false);
    EXPECT_EQ(read_fits_header(bytes), Json({{"SIMPLE", true}}));
    EXPECT_EQ(header_size(bytes), 2880u);
}

TEST(ReadFitsHeader, WithoutEndEveryRecordReadIsParsed) {
    struct Case {
        std::string bytes;
        std::vector<std::string> keys;
        std::size_t size;
    };
    const std::string block0 = fits_header({fits_card("SIMPLE", "T")}, false);
    const std::vector<Case> cases = {
        // Bytes run out on a block boundary: the empty block after is where they ran out.
        {block0 + fits_header({fits_card("A", "1")}, false), {"SIMPLE", "A"}, 3 * 2880},
        // A short final block still gives its records, the last one short.
        {block0 + fits_card("A", "1") + "B = 2", {"SIMPLE", "A", "B"}, 3 * 2880},
        // Fewer than 80 bytes in the final block end the reading there.
        {block0 + "B = 2", {"SIMPLE"}, 2 * 2880},
    };
    for (const auto& c : cases) {
        const Json h = read_fits_header(c.bytes);
        std::vector<std::string> keys;
        for (const auto& item : h.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(header_size(c.bytes), c.size);
    }
}

TEST(ReadFitsHeader, At512BlocksTheReadingStops) {
    std::string bytes = fits_header({fits_card("SIMPLE", "T")}, false);
    // SIMPLE's block, 510 blank blocks and LAST's block make 512 blocks, so BEYOND in the 513th
    // block is never read. 512 × 2880 = 1474560.
    bytes += std::string(510 * 2880, ' ');
    bytes += fits_header({fits_card("LAST", "511")}, false);
    bytes += fits_header({fits_card("BEYOND", "512")});
    const Json h = read_fits_header(bytes);
    EXPECT_EQ(h.dump(), R"({"SIMPLE":true,"LAST":511})");
    EXPECT_EQ(header_size(bytes), 1474560u);
}

TEST(ImageGeometry, AcceptsOnlyTwoDimensionalImagesOfSupportedBitpix) {
    struct Case {
        Json header;
        std::optional<ImageGeometry> expected;
    };
    const auto image = [](Json bitpix, Json naxis, Json n1, Json n2) {
        Json h = {
            {"SIMPLE", true}, {"BITPIX", bitpix}, {"NAXIS", naxis}, {"NAXIS1", n1}, {"NAXIS2", n2}};
        return h;
    };
    // The accepted BITPIX values are 8, 16, 32, -32 and -64, with bytes per sample equal to their
    // size / 8. NAXIS must be at least 2. Axis sizes must be positive JSON integers, so 3.0, true,
    // text and a size beyond the signed range give no geometry.
    const std::vector<Case> cases = {
        {image(8, 2, 640, 480), ImageGeometry{8, 640, 480, 1}},
        {image(16, 2, 6000, 4000), ImageGeometry{16, 6000, 4000, 2}},
        {image(32, 2, 3, 1), ImageGeometry{32, 3, 1, 4}},
        {image(-32, 2, 3, 1), ImageGeometry{-32, 3, 1, 4}},
        {image(-64, 2, 3, 1), ImageGeometry{-64, 3, 1, 8}},
        {image(16, 3, 48, 80), ImageGeometry{16, 48, 80, 2}},  // a cube: its first plane
        {image(64, 2, 3, 1), std::nullopt},
        {image(12, 2, 3, 1), std::nullopt},
        {image(16, 1, 3, 1), std::nullopt},
        {image(16, 2, 0, 1), std::nullopt},
        {image(16, 2, 3, -1), std::nullopt},
        {image(16, 2, 3.0, 1), std::nullopt},
        {image(16, true, 3, 1), std::nullopt},
        {image(true, 2, 1, 1), std::nullopt},
        {image(16, "2", 3, 1), std::nullopt},
        {image(16, 2, 18446744073709551615ULL, 1), std::nullopt},
        {Json{{"BITPIX", 16}, {"NAXIS1", 3}, {"NAXIS2", 1}}, std::nullopt},  // no NAXIS counts as 0
        {Json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.dump());
        const auto g = image_geometry(c.header);
        ASSERT_EQ(g.has_value(), c.expected.has_value());
        if (g) {
            EXPECT_EQ(g->bitpix, c.expected->bitpix);
            EXPECT_EQ(g->naxis1, c.expected->naxis1);
            EXPECT_EQ(g->naxis2, c.expected->naxis2);
            EXPECT_EQ(g->bps, c.expected->bps);
        }
    }
}

TEST(ReadFitsHeader, LatinOneBlanksAreWhiteSpace) {
    // 0xA0 is the no-break space and 0x85 the next-line character in Latin-1.
    const Json h = read_fits_header(
        fits_header({fits_card("SIMPLE", "T"), fits_record("EXPTIME =\xa0 300\x85/ s"),
                     fits_record("\xa0OBJECT = 'M31\xa0'")}));
    // Both Latin-1 blanks count as white space, so the value stays the integer 300 and the string
    // is trimmed to M31.
    expect_typed(h["EXPTIME"], 300);
    expect_typed(h["OBJECT"], "M31");
}

}  // namespace
}  // namespace gw
