#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace gw {

// Text rules over all of Unicode, for names users type ("Ölberg", "Ærøskøbing Nebula").
// Input is UTF-8; invalid sequences count as U+FFFD. Case mapping is the full mapping of the
// root locale ("ß" upper-cases to "SS"), white space is every character Unicode calls white
// space (U+00A0 and U+3000 included).
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);
bool is_unicode_space(char32_t cp);
// Without leading and trailing white space.
std::string unicode_trim(std::string_view text);
// With every white-space character removed.
std::string unicode_remove_space(std::string_view text);
// The first `n` characters (code points), never splitting a UTF-8 sequence.
std::string cut_chars(std::string_view text, std::size_t n);
// The longest start of whole characters (code points) that is at most `max_bytes` bytes long.
std::string cut_bytes(std::string_view text, std::size_t max_bytes);
// Number of characters (code points).
std::size_t char_count(std::string_view text);
// Valid UTF-8: every invalid sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace gw
