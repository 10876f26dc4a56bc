#pragma once
#include <cstddef>
#include <string_view>

namespace gw {

// Request bodies nest arrays and objects at most this deep. Parsed JSON is copied, compared
// and written by recursive code, so deeper documents are refused before they are parsed.
constexpr std::size_t MAX_JSON_DEPTH = 64;

// True when `text` opens more than `limit` arrays or objects inside one another. Brackets
// inside strings do not count; the text need not be valid JSON (the parser judges that).
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

}  // namespace gw
