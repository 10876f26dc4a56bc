/*
 * Reads and checks the page's download token, then writes it back with the reply's outcome into
 * the cookie the page watches.
 */
#include "server/download_signal.h"

#include <algorithm>

#include "common/text.h"

namespace gw {

std::optional<std::string> download_token(Checker& check) {
    std::optional<std::string> token = check.query_text("download_token");
    if (!token) return std::nullopt;
    // An empty token, one over 32 characters, or one with any byte other than an ASCII letter or
    // digit is recorded as a failure on check at ["query", "download_token"] and then treated as
    // absent.
    if (token->empty() || token->size() > MAX_DOWNLOAD_TOKEN ||
        !std::all_of(token->begin(), token->end(), ascii_alnum)) {
        check.fail(Json::array({"query", "download_token"}), "string_pattern_mismatch",
                   "String should match pattern '^[A-Za-z0-9]{1,32}$'");
        return std::nullopt;
    }
    return token;
}

void signal_download(Reply& res, const std::string& token) {
    // For example, 200 or 204 gives ".ok", while 304 or 500 gives ".fail".
    const bool ok = res.status >= 200 && res.status < 300;
    // Short-lived: the page reads it within a second or so and clears it.
    res.set_header("Set-Cookie", std::string(DOWNLOAD_COOKIE) + "=" + token +
                                     (ok ? ".ok" : ".fail") +
                                     "; Path=/; SameSite=Strict; Max-Age=120");
}

}  // namespace gw
