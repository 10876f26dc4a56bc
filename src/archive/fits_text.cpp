/*
 * Text helpers for the FITS readers. parser_text turns a header value into text, and parse_decimal
 * accepts only a strict decimal form, telling underflow (read as zero) from overflow (no value).
 * split_pieces cuts text at blanks and colons.
 */
#include "archive/fits_text.h"

#include <charconv>
#include <cmath>

#include "common/numfmt.h"
#include "common/text.h"

namespace gw::fits_detail {

std::optional<std::string> parser_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) return shortest_text(value.get<double>());
    return std::nullopt;
}

// Only lower-case a to z count, so callers lower-case their text first.
bool is_ascii_letter(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

namespace {

size_t skip_digits(std::string_view s, size_t i) {
    while (i < s.size() && is_ascii_digit(s[i])) ++i;
    return i;
}

// Decimal order of magnitude of the number's first significant digit, for telling an overflow
// from an underflow when the parse is out of range.
long long magnitude(std::string_view mantissa, long long exponent) {
    // Examples: mantissa "0.00012" with exponent -400 gives -400 - 3 = -403, an underflow; "12.5"
    // with exponent 400 gives 402, an overflow.
    const auto point = mantissa.find('.');
    std::string_view int_part = mantissa.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
    while (!int_part.empty() && int_part.front() == '0') int_part.remove_prefix(1);
    if (!int_part.empty()) return exponent + static_cast<long long>(int_part.size());
    size_t zeros = 0;
    while (zeros < frac.size() && frac[zeros] == '0') ++zeros;
    return exponent - static_cast<long long>(zeros);
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    // The sign is taken here and applied at the end, since from_chars rejects a leading plus.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t mant_start = i;
    const size_t int_end = skip_digits(text, i);
    size_t digits = int_end - i;
    i = int_end;
    if (i < text.size() && text[i] == '.') {
        const size_t frac_end = skip_digits(text, i + 1);
        digits += frac_end - (i + 1);
        i = frac_end;
    }
    // At least one mantissa digit is needed, so "." and "e5" fail while ".5" and "5." pass this
    // scan.
    if (digits == 0) return std::nullopt;
    const std::string_view mantissa = text.substr(mant_start, i - mant_start);
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool exp_negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exp_negative = text[j++] == '-';
        const size_t exp_end = skip_digits(text, j);
        if (exp_end == j) return std::nullopt;
        // Counting stops once the exponent reaches 1e9, so huge exponents cannot overflow;
        // magnitude needs only its rough size.
        for (size_t k = j; k < exp_end && exponent < 1000000000; ++k)
            exponent = exponent * 10 + (text[k] - '0');
        if (exp_negative) exponent = -exponent;
        i = exp_end;
    }
    // Trailing blanks or letters reject the whole text.
    if (i != text.size()) return std::nullopt;

    const std::string_view number = text.substr(mant_start);
    double value = 0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small to represent reads as zero; too large is not finite.
        if (magnitude(mantissa, exponent) > 0) return std::nullopt;
        value = 0.0;
    } else if (res.ec != std::errc() || res.ptr != number.data() + number.size()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

// Example: "12:34:56 7" gives "12", "34", "56" and "7"; leading or doubled separators add no empty
// piece.
std::vector<std::string_view> split_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (is_space(text[i]) || text[i] == ':')) ++i;
        const size_t start = i;
        while (i < text.size() && !is_space(text[i]) && text[i] != ':') ++i;
        if (i > start) pieces.push_back(text.substr(start, i - start));
    }
    return pieces;
}

}  // namespace gw::fits_detail
