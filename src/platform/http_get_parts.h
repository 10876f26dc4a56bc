#pragma once
#include <string>
#include <vector>

// The pieces of the HTTP client that both systems' implementations use.
namespace gw {

// "scheme://host:port" of an address, lower-cased, the port always written; empty when the
// address cannot be read. Given per system by the client's own URL parser.
std::string http_origin_of(const std::string& url);

// Whether `url` has the scheme, host and port of one of `bases`.
bool http_trusted(const std::string& url, const std::vector<std::string>& bases);

// 301, 302, 303, 307 and 308.
bool is_redirect_status(long status);

}  // namespace gw
