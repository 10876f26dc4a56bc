/*
 * Window helpers shared by every build: the folder picker's starting folder, the origin string of
 * an http or https URL, and the rule for what the embedded view may load. The rule compares
 * strings built by url_origin, so spelling differences in scheme, host case or default port do not
 * matter. Builds without WebKitGTK also get, here, window calls that decline at once and leave the
 * caller to fall back to the browser.
 */
#include "platform/window.h"

#include <algorithm>
#include <cctype>

#include "common/log.h"
#include "platform/system.h"

namespace gw::platform {

namespace {

std::string lower(std::string text) {
    // Each character goes through unsigned char because tolower on a negative char is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::filesystem::path picker_start_dir(const std::string& current) {
    std::error_code ec;
    // is_directory with an error code does not throw, but home_dir still may.
    if (!current.empty() && std::filesystem::is_directory(current, ec)) return current;
    return home_dir();
}

std::string url_origin(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return "";
    const std::string scheme = lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return "";
    const std::size_t host_start = colon + 3;
    const std::size_t host_end = std::min(url.find_first_of("/?#", host_start), url.size());
    std::string authority = url.substr(host_start, host_end - host_start);
    if (authority.find('@') != std::string::npos) return "";  // user info: never our own page
    std::string port = scheme == "http" ? "80" : "443";
    // The port follows the last colon, unless that colon is inside an IPv6 literal.
    const auto port_colon = authority.rfind(':');
    // Example: [::1]:8080 splits at the colon after the bracket into [::1] and 8080. In a bare
    // [::1] the last colon has a ] after it, so the default port stays.
    if (port_colon != std::string::npos && authority.find(']', port_colon) == std::string::npos) {
        port = authority.substr(port_colon + 1);
        authority.resize(port_colon);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return "";
        // At most five digits keep stoi within range. It also drops leading zeros, so 0443 and 443
        // give the same origin.
        port = std::to_string(std::stoi(port));
    }
    if (authority.empty()) return "";
    return scheme + "://" + lower(authority) + ":" + port;
}

bool window_may_load(const std::string& uri, const std::string& origin) {
    if (origin.empty()) return false;
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    if (uri.rfind("blob:", 0) == 0) return url_origin(uri.substr(5)) == origin;
    return url_origin(uri) == origin;
}

}  // namespace gw::platform

namespace gw {

bool native_window_built() {
#ifdef GW_HAVE_WEBKITGTK
    return true;
#else
    return false;
#endif
}

}  // namespace gw

#ifndef GW_HAVE_WEBKITGTK

namespace gw {

// Built without a web-view toolkit: the callers fall back to a browser.
bool run_native_window(const std::string&, const std::function<bool()>&) {
    get_logger("gloamwick")
        ->info("WebKitGTK not available (built without it) - using the browser fallback");
    return false;
}

void pick_archive_dir(const std::string&, std::function<void(std::optional<std::string>)> done) {
    done(std::nullopt);
}

}  // namespace gw

namespace gw::platform {

bool native_window_loop_running() {
    return false;
}

}  // namespace gw::platform

#endif
