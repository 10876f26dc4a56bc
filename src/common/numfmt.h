#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace gw {

// Rounds the exact value of `x` to `ndigits` decimals, an exact tie going to the even digit;
// gives the double nearest to that decimal. Non-finite values pass through.
double round_to(double x, int ndigits);

// The shortest text that reads back as the same double, written as Python's repr writes it:
// "48.0", "0.1", "1e-05", "1e+16", "inf", "nan".
std::string shortest_text(double x);

// Strict decimal parse of the whole text (no blanks); absent on anything else.
std::optional<double> parse_double(std::string_view text);
std::optional<long long> parse_int(std::string_view text);

}  // namespace gw
