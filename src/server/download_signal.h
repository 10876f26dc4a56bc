#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "server/http_types.h"
#include "server/validate.h"

namespace gw {

// A plain download link gives the page no sign of when its download begins, and a download that
// is built before its first byte can take minutes. So the page names such a download with a
// one-off token, and the reply carries that token back in a cookie the page can read, with the
// outcome: `gw_download=<token>.ok` or `<token>.fail`.
constexpr const char* DOWNLOAD_COOKIE = "gw_download";
constexpr std::size_t MAX_DOWNLOAD_TOKEN = 32;

// The query parameter `download_token`: 1 to 32 ASCII letters and digits, so it can stand in a
// cookie as it is. Any other value is a failure of `check`; absent then.
std::optional<std::string> download_token(Checker& check);

// Marks the finished reply `res` for the page that sent `token`: ok for a 2xx status, fail for
// any other.
void signal_download(Reply& res, const std::string& token);

}  // namespace gw
