#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace gw {

// ASCII white space (blank, tab, line breaks, vertical tab, form feed).
bool is_space(char c);
// ASCII letters and digits.
bool ascii_alnum(char c);
std::string_view trim(std::string_view s);
std::string to_lower(std::string_view s);  // ASCII letters only
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Latin-1 bytes to UTF-8 text.
std::string latin1_to_utf8(std::string_view bytes);
// True when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

}  // namespace gw
