#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace gw {

// The request line and header lines of one request, as they arrive on a connection: read whole
// before a worker takes the request, within these bounds.
constexpr std::size_t MAX_HEADER_BYTES = 64 * 1024;
constexpr std::size_t MAX_HEADER_LINES = 100;
// A request target longer than this is answered 414. No route needs more, and the route patterns
// are matched by a recursive regular-expression engine whose stack grows with the path.
constexpr std::size_t MAX_TARGET_BYTES = 8 * 1024;

enum class HeaderScan { Incomplete, Complete, TooLarge };

struct HeaderBlock {
    HeaderScan scan = HeaderScan::Incomplete;
    std::size_t size = 0;         // bytes of the block with its closing empty line
    bool host_refused = false;    // more than one Host, or one holding '%' or NUL
    bool origin_refused = false;  // an Origin holding '%' or NUL
};

// True when a header value holds '%' or NUL: a value that could read as another once decoded or
// cut, which the guards refuse rather than interpret.
bool hides_text(std::string_view value);

// Looks for the end of the header block at the start of `bytes` (the empty line that ends it)
// and judges its raw Host and Origin lines as the guard would: the HTTP parser refuses a NUL in
// a header value before the guard sees it, and such a request is refused as the guard's.
HeaderBlock scan_header_block(std::string_view bytes);

}  // namespace gw
