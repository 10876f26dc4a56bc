#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gw {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Form encoding of a query: pairs joined by &, key and value by =, blanks as +, and every byte
// outside ASCII letters, digits and "_.-~" as %XX (so a slash becomes %2F).
std::string form_encode(const QueryPairs& pairs);

// Path encoding: every byte outside ASCII letters, digits, "_.-~" and the slash as %XX (a blank
// is %20).
std::string path_encode(std::string_view text);

}  // namespace gw
