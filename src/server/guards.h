#pragma once
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/http_types.h"

namespace gw {

struct Activity;

// The host names that requests may address: the loopback names, "testserver", and one extra
// name from GLOAMWICK_ALLOW_HOST (trimmed, lower-cased), read when the application is built.
std::set<std::string> allowed_hosts_from_env();

// Declared-size limits of the upload routes, filled in as the routes are registered and only
// read once the server runs. A pattern matches the whole request path, as routes do; a plain
// path matches only itself.
struct RequestLimit {
    std::string pattern;
    std::regex matcher;
    std::uint64_t limit = 0;
};
using RequestLimits = std::vector<RequestLimit>;

void add_request_limit(RequestLimits& limits, const std::string& pattern, std::uint64_t limit);
// Declared-size limit of the request path, if a route declared one.
std::optional<std::uint64_t> request_limit(const RequestLimits& limits, std::string_view path);
// "{mb}": the limit in whole MiB, rounded down.
std::string limit_mb(std::uint64_t limit);

// The activity and size filter, before the request goes on: stamps the activity record and,
// when the declared Content-Length exceeds the path's limit, answers 413. True when it answered.
bool touch_before(const Request& req, Reply& res, const RequestLimits& limits, Activity& activity);
// After the reply was formed: the interface's own files are never cached.
void touch_after(const Request& req, Reply& res);

// The host and same-origin guard; answers 403 and gives true when it refuses. It judges the raw
// header bytes: more than one Host, or a Host or Origin holding a percent sign or a NUL, is
// refused rather than read in some decoded form.
bool guard_host(const Request& req, Reply& res, const std::set<std::string>& allowed);

// The host name of a Host header value, as the guard compares it.
std::string host_name_of(std::string_view host_header);
bool same_origin_request(const Request& req);

// The declared length as the size filter reads it: missing or unreadable counts as 0.
// Saturates at the ends of the range.
long long declared_length(std::string_view header);

}  // namespace gw
