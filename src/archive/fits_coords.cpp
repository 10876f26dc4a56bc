/*
 * Reads right ascension and declination from header values, either as plain decimals or as
 * sexagesimal text. Both trim the text and turn decimal commas into points, then try a single
 * decimal first. Otherwise they blank out the unit markers and sum the pieces as first + second/60
 * + third/3600. Declination takes its sign from the text and sums magnitudes only.
 */
#include "archive/fits_coords.h"

#include <cmath>
#include <string>

#include "archive/fits_text.h"
#include "common/text.h"
#include "common/unicode.h"

namespace gw {

namespace {

using fits_detail::parse_decimal;

// Trimmed text with decimal commas turned into points.
std::optional<std::string> coordinate_text(const Json& value) {
    auto text = fits_detail::parser_text(value);
    if (!text) return std::nullopt;
    std::string s = unicode_trim(*text);
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

// first + second/60 + third/3600; every piece must be a number, those after the third count
// for nothing.
std::optional<double> sexagesimal(std::string_view text, bool magnitude_of_first) {
    const auto pieces = fits_detail::split_pieces(text);
    if (pieces.empty()) return std::nullopt;
    double parts[3] = {0, 0, 0};
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto v = parse_decimal(pieces[i]);
        if (!v) return std::nullopt;
        if (i < 3) parts[i] = *v;
    }
    // Declination needs only the magnitude here because its caller applies the sign: "00 30 00"
    // sums to 0.5 and becomes -0.5 there.
    if (magnitude_of_first) parts[0] = std::fabs(parts[0]);
    double result = parts[0];
    if (pieces.size() >= 2) result += parts[1] / 60.0;
    if (pieces.size() >= 3) result += parts[2] / 3600.0;
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

}  // namespace

std::optional<double> parse_ra_hours(const Json& value) {
    auto text = coordinate_text(value);
    if (!text) return std::nullopt;
    // A plain number such as "12,5" becomes "12.5" and is taken as hours. Only lower-case h, m and
    // s are unit markers.
    if (auto plain = parse_decimal(*text)) return plain;
    for (char& c : *text)
        if (c == 'h' || c == 'm' || c == 's') c = ' ';
    return sexagesimal(*text, false);
}

std::optional<double> parse_dec_deg(const Json& value) {
    auto text = coordinate_text(value);
    if (!text) return std::nullopt;
    if (auto plain = parse_decimal(*text)) return plain;
    // The sign comes from the first character before the leading signs are skipped, so "-00 30"
    // keeps its minus even though its degrees piece is zero.
    const double sign = !text->empty() && text->front() == '-' ? -1.0 : 1.0;
    size_t start = 0;
    while (start < text->size() && ((*text)[start] == '+' || (*text)[start] == '-')) ++start;
    std::string rest;
    rest.reserve(text->size() - start);
    for (size_t i = start; i < text->size(); ++i) {
        const char c = (*text)[i];
        // The degree sign is U+00B0, two bytes in UTF-8.
        if (c == '\xC2' && i + 1 < text->size() && (*text)[i + 1] == '\xB0') {
            rest += ' ';
            ++i;
        } else if (c == 'd' || c == '\'' || c == '"') {
            rest += ' ';
        } else {
            rest += c;
        }
    }
    const auto magnitude = sexagesimal(rest, true);
    if (!magnitude) return std::nullopt;
    return sign * *magnitude;
}

}  // namespace gw
