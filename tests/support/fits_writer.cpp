/*
 * Builds small FITS files for tests byte by byte: fixed 80-byte header records, quoted string
 * values, a header closed by END, and big-endian data for each BITPIX kind, each part padded to
 * whole 2880-byte blocks. fits_image chains them: it writes the required keyword cards, appends
 * the caller's records, then joins fits_header and fits_data. Tests can also call the parts alone
 * to build headers without END or data without padding.
 */
#include "support/fits_writer.h"

#include <bit>
#include <cstdint>

namespace gw::test {

namespace {

// The FITS block size; both the header and the data end on a multiple of it.
constexpr std::size_t BLOCK = 2880;

void pad_to_block(std::string& s, char fill) {
    // Appends only the missing tail: a 3000-byte string gets 2760 bytes to reach 5760, while an
    // exact multiple, empty included, is left as it is.
    if (s.size() % BLOCK) s.append(BLOCK - s.size() % BLOCK, fill);
}

void put_be(std::string& out, std::uint64_t bits, int bytes) {
    // Writes the low `bytes` bytes of `bits`, most significant first: bits 0x0102 with bytes 2
    // gives 0x01, then 0x02.
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(bits >> (8 * i));
}

}  // namespace

std::string fits_record(std::string_view text) {
    // Longer text is cut at 80 bytes, shorter text is padded with blanks.
    std::string rec(text.substr(0, 80));
    rec.resize(80, ' ');
    return rec;
}

std::string fits_card(std::string_view keyword, std::string_view value) {
    std::string key(keyword);
    key.resize(8, ' ');
    return fits_record(key + "= " + std::string(value));
}

std::string fits_quote(std::string_view text) {
    std::string inner;
    for (char c : text) {
        inner += c;
        if (c == '\'') inner += '\'';
    }
    // Padding goes inside the quotes, so "ab" becomes 'ab      ', ten characters in all.
    if (inner.size() < 8) inner.resize(8, ' ');
    return "'" + inner + "'";
}

std::string fits_header(const std::vector<std::string>& records, bool end) {
    std::string out;
    for (const auto& r : records) out += r;
    if (end) out += fits_record("END");
    pad_to_block(out, ' ');
    return out;
}

std::string fits_data(int bitpix, const std::vector<double>& values, bool pad) {
    std::string out;
    for (double v : values) {
        switch (bitpix) {
            // Integers keep their low bytes: two's complement for negatives.
            case 8:
                put_be(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 1);
                break;
            case 16:
                put_be(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 2);
                break;
            case 32:
                put_be(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 4);
                break;
            case -32:
                // The value is narrowed to float and its IEEE bit pattern is written as four
                // bytes.
                put_be(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
                break;
            case -64:
                put_be(out, std::bit_cast<std::uint64_t>(v), 8);
                break;
            // Any other BITPIX writes nothing for the value, so the data stays empty and padding
            // adds nothing to it.
            default:
                break;
        }
    }
    if (pad) pad_to_block(out, '\0');
    return out;
}

std::string fits_image(int bitpix, const std::vector<long long>& axes,
                       const std::vector<double>& values,
                       const std::vector<std::string>& extra_records) {
    // axes.size() gives NAXIS and axis i becomes NAXIS(i+1): axes {3, 2} yields NAXIS = 2, NAXIS1
    // = 3, NAXIS2 = 2. The values are not checked against the product of the axes.
    std::vector<std::string> records = {fits_card("SIMPLE", "T"),
                                        fits_card("BITPIX", std::to_string(bitpix)),
                                        fits_card("NAXIS", std::to_string(axes.size()))};
    for (std::size_t i = 0; i < axes.size(); ++i)
        records.push_back(fits_card("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
    records.insert(records.end(), extra_records.begin(), extra_records.end());
    return fits_header(records) + fits_data(bitpix, values);
}

}  // namespace gw::test
