/*
 * Decides whether a URL shares the scheme, host and port of a configured base, and which statuses
 * count as redirects.
 */
#include "platform/http_get_parts.h"

namespace gw {

bool http_trusted(const std::string& url, const std::vector<std::string>& bases) {
    const std::string origin = http_origin_of(url);
    // A URL whose origin cannot be read is never trusted, even if a base is equally unreadable.
    if (origin.empty()) return false;
    for (const auto& base : bases)
        if (http_origin_of(base) == origin) return true;
    return false;
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace gw
