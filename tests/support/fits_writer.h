#pragma once
#include <string>
#include <string_view>
#include <vector>

// Small FITS files for tests, written byte by byte.
namespace gw::test {

// One 80-byte header record: `text` padded with blanks (cut at 80).
std::string fits_record(std::string_view text);

// A keyword record in the fixed format: keyword in columns 1-8, "= " in 9-10, value text after.
std::string fits_card(std::string_view keyword, std::string_view value);

// A FITS string literal: quoted, inner quotes doubled, padded to at least 8 characters.
std::string fits_quote(std::string_view text);

// The records (already 80 bytes each) followed by END, padded with blanks to whole blocks.
// With `end` false no END record is written.
std::string fits_header(const std::vector<std::string>& records, bool end = true);

// Values stored big-endian for BITPIX 8, 16, 32, -32 or -64 (integers cast from the doubles),
// padded with zeros to whole blocks unless `pad` is false.
std::string fits_data(int bitpix, const std::vector<double>& values, bool pad = true);

// A primary HDU: SIMPLE, BITPIX, NAXIS, NAXISn, the extra records, END, then the data.
std::string fits_image(int bitpix, const std::vector<long long>& axes,
                       const std::vector<double>& values,
                       const std::vector<std::string>& extra_records = {});

}  // namespace gw::test
