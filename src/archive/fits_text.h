#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

// Small text helpers shared by the FITS header reader and its parsers.
namespace gw::fits_detail {

// The text a parser works on: text as it is, a number as its shortest decimal text.
// No value, a logical and anything else give no text.
std::optional<std::string> parser_text(const Json& value);

// A plain finite decimal number (optional sign, digits with an optional point and fraction,
// optional exponent), the whole text; nothing else (no blanks, inf, nan, hex).
std::optional<double> parse_decimal(std::string_view text);

// Pieces of `text` split at runs of ASCII white space and colons, empty pieces dropped.
std::vector<std::string_view> split_pieces(std::string_view text);

bool is_ascii_letter(char c);  // a to z only, after lower-casing
bool is_ascii_digit(char c);

}  // namespace gw::fits_detail
