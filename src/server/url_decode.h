#pragma once
#include <map>
#include <string>
#include <string_view>

namespace gw {

// Percent-decodes URL text; `plus_is_space` for query text, where '+' stands for a blank.
// A '%' not followed by two hex digits stays as it is.
std::string url_decode(std::string_view text, bool plus_is_space);

// The parameters of a query ("a=1&b=x%20y&a=2"), decoded, in the order given; a name without
// '=' has an empty value, empty pieces are skipped.
std::multimap<std::string, std::string> parse_query(std::string_view query);

}  // namespace gw
