#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace gw {

// The request line and header lines of one request, as they arrive on a connection: read whole
// before a worker takes the request, within these bounds.
constexpr std::size_t MAX_HEADER_BYTES = 64 * 1024;
constexpr std::size_t MAX_HEADER_LINES = 100;

enum class HeaderScan { Incomplete, Complete, TooLarge };

struct HeaderBlock {
    HeaderScan scan = HeaderScan::Incomplete;
    std::size_t size = 0;         // bytes of the block with its closing empty line
    bool host_refused = false;    // more than one Host, or one holding '%' or NUL
    bool origin_refused = false;  // an Origin holding '%' or NUL
    bool has_ignored = false;     // a Range or Accept-Encoding header
};

// Looks for the end of the header block at the start of `bytes` (the empty line that ends it,
// "\r\n" as the HTTP layer reads it). The HTTP layer percent-decodes header values and cuts
// them at NUL before the guards see them, so the raw Host and Origin values are judged here.
HeaderBlock scan_header_block(std::string_view bytes);

// `bytes` with the Range and Accept-Encoding lines of its complete header block (of `block_size`
// bytes) left out. Ranges are not served: httplib 0.11 answers some of them wrongly (a bogus
// length, 416 for a satisfiable range), so every reply is the whole document with 200. Replies
// are not compressed: on the loopback interface compression only costs time, and the system's
// httplib compresses with brotli at its slowest quality (a 6 MB catalogue took 48 s).
std::string without_ignored_lines(std::string_view bytes, std::size_t block_size);

}  // namespace gw
