/*
 * Implements the request guards: the allowed-host set, the host and same-origin check, per-path
 * upload size limits, and the no-store header on the interface's own files. touch_before stamps
 * the activity time on each request and answers 413 when the declared Content-Length exceeds the
 * path's limit. touch_after marks the reply afterwards. guard_host answers 403 when the raw Host
 * or Origin hides text, the host is outside the set, or the request comes from another site.
 */
#include "server/guards.h"

#include <cstdlib>
#include <limits>

#include "common/text.h"
#include "common/timeutil.h"
#include "server/header_block.h"
#include "server/router.h"
#include "shell/activity.h"

namespace gw {

namespace {

// Removes every leading and trailing bracket, so "[::1]" gives "::1".
std::string_view strip_brackets(std::string_view s) {
    while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
    return s;
}

bool host_refused(const Request& req) {
    return req.header_count("Host") > 1 || hides_text(req.header("Host"));
}

bool origin_refused(const Request& req) {
    // Every Origin field is checked, not only the first.
    for (const auto& field : req.headers)
        if (same_header_name(field.name, "Origin") && hides_text(field.value)) return true;
    return false;
}

bool no_store_path(std::string_view path) {
    return path == "/" || path == "/index.html" || path == "/style.css" || path == "/themes.css" ||
           path == "/favicon.ico" || path.starts_with("/js/");
}

}  // namespace

std::set<std::string> allowed_hosts_from_env() {
    std::set<std::string> hosts{"::1", "127.0.0.1", "localhost", "testserver"};
    if (const char* extra = std::getenv("GLOAMWICK_ALLOW_HOST")) {
        std::string name = to_lower(trim(extra));
        if (!name.empty()) hosts.insert(std::move(name));
    }
    return hosts;
}

void add_request_limit(RequestLimits& limits, const std::string& pattern, std::uint64_t limit) {
    limits.push_back(RequestLimit{pattern, std::regex(pattern), limit});
}

std::optional<std::uint64_t> request_limit(const RequestLimits& limits, std::string_view path) {
    for (const auto& entry : limits) {
        // A literal match is tried before the regex. The first entry that matches wins, in the
        // order the entries were added.
        if (entry.pattern == path || std::regex_match(path.begin(), path.end(), entry.matcher))
            return entry.limit;
    }
    return std::nullopt;
}

std::string limit_mb(std::uint64_t limit) {
    // Integer division rounds down: 5242880 gives "5", 1048575 gives "0".
    return std::to_string(limit / 1048576ull);
}

// Example: "+12" gives 12, "-7" gives -7, "12a" or "" gives 0, and a run of 25 nines gives the
// largest long long.
long long declared_length(std::string_view header) {
    std::string_view s = trim(header);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    for (char c : s)
        if (c < '0' || c > '9') return 0;
    constexpr long long MAX = std::numeric_limits<long long>::max();
    long long value = 0;
    for (char c : s) {
        // Tests that value * 10 plus this digit stays within MAX without computing the overflowing
        // product. On overflow it returns MAX, or -MAX for a negative sign.
        if (value > (MAX - (c - '0')) / 10) return negative ? -MAX : MAX;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

bool touch_before(const Request& req, Reply& res, const RequestLimits& limits, Activity& activity) {
    // The activity time is stamped on every request, even one that is then refused.
    activity.last_request = epoch_now();
    const auto limit = request_limit(limits, req.path);
    if (!limit) return false;
    const long long declared = declared_length(req.header("Content-Length"));
    // Only a positive declared length is compared, so a zero, negative or unreadable header is not
    // answered with 413 here.
    if (declared > 0 && static_cast<std::uint64_t>(declared) > *limit) {
        reply_error(res, 413, "upload too large (max " + limit_mb(*limit) + " MB per request)");
        return true;
    }
    return false;
}

void touch_after(const Request& req, Reply& res) {
    if (no_store_path(req.path)) res.set_header("Cache-Control", "no-store");
}

std::string host_name_of(std::string_view host_header) {
    std::string_view host = trim(host_header);
    const auto colon = host.rfind(':');
    // The cut is at the last colon. "LocalHost:8000" gives "localhost", and "[::1]:8000" gives
    // "[::1]" and then "::1".
    if (colon != std::string_view::npos) return to_lower(strip_brackets(host.substr(0, colon)));
    return to_lower(host);
}

bool same_origin_request(const Request& req) {
    const std::string site = to_lower(trim(req.header("Sec-Fetch-Site")));
    // A missing Sec-Fetch-Site header is allowed, and so are "same-origin" and "none". Any other
    // value refuses the request.
    if (!site.empty() && site != "same-origin" && site != "none") return false;
    std::string origin(trim(req.header("Origin")));
    if (!origin.empty() && origin != "null") {
        const std::string host = to_lower(trim(req.header("Host")));
        while (!origin.empty() && origin.back() == '/') origin.pop_back();
        origin = to_lower(origin);
        if (origin != "http://" + host && origin != "https://" + host) return false;
    }
    return true;
}

bool guard_host(const Request& req, Reply& res, const std::set<std::string>& allowed) {
    // The host is judged before the origin, so a request failing both gets "forbidden host".
    if (host_refused(req) || !allowed.contains(host_name_of(req.header("Host")))) {
        reply_error(res, 403, "forbidden host");
        return true;
    }
    if (origin_refused(req) || !same_origin_request(req)) {
        reply_error(res, 403, "cross-site request rejected");
        return true;
    }
    return false;
}

}  // namespace gw
