/*
 * Scans the raw bytes arriving on a connection for the end of the header block, within
 * MAX_HEADER_BYTES and MAX_HEADER_LINES, and flags Host and Origin lines as the guards would judge
 * them. The request line is skipped. Each later line is split at its first colon, and its name is
 * compared without regard to ASCII case.
 */
#include "server/header_block.h"

namespace gw {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Trailing spaces and tabs are dropped from the name and only A to Z are folded to lower case, so
// `wanted` must be given in lower case.
bool same_name(std::string_view name, std::string_view wanted) {
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    if (name.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != wanted[i]) return false;
    }
    return true;
}

}  // namespace

bool hides_text(std::string_view value) {
    return value.find('%') != std::string_view::npos || value.find('\0') != std::string_view::npos;
}

HeaderBlock scan_header_block(std::string_view bytes) {
    HeaderBlock block;
    std::size_t at = 0;
    std::size_t lines = 0;
    int hosts = 0;
    for (bool request_line = true;; request_line = false) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) {
            // Without a newline the block stays Incomplete until the buffered bytes reach the
            // limit.
            if (bytes.size() >= MAX_HEADER_BYTES) block.scan = HeaderScan::TooLarge;
            return block;
        }
        // end + 1 counts the bytes consumed through this line's newline.
        if (end + 1 > MAX_HEADER_BYTES) {
            block.scan = HeaderScan::TooLarge;
            return block;
        }
        std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        if (request_line) continue;
        // Only a CRLF empty line ends the block. An empty line ended by a bare LF has no colon and
        // is skipped below.
        if (line == "\r") break;
        if (++lines > MAX_HEADER_LINES) {
            block.scan = HeaderScan::TooLarge;
            return block;
        }
        const std::size_t colon = line.find(':');
        // A line without a colon is skipped, though it still counts toward the line limit.
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 1);
        if (same_name(name, "host")) {
            ++hosts;
            if (hides_text(value)) block.host_refused = true;
        } else if (same_name(name, "origin") && hides_text(value)) {
            block.origin_refused = true;
        }
    }
    // Two or more Host lines refuse the request even when each value looks plain.
    if (hosts > 1) block.host_refused = true;
    block.scan = HeaderScan::Complete;
    // The size includes the closing empty line, so the body starts at this offset.
    block.size = at;
    return block;
}

}  // namespace gw
