/*
 * Performs one HTTP GET with libcurl, collecting the body in memory under a byte limit. The
 * Transfer record is shared with both callbacks: on_data appends or refuses data, and on_progress
 * aborts when the caller's flag is raised. Any transport failure throws FetchFailure marked
 * temporary, while the status code is returned for check_status to judge.
 */
#include "images/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace gw {

namespace {

constexpr const char* USER_AGENT = "Gloamwick/1.0 (amateur astronomy planner)";
constexpr long MAX_REDIRECTS = 30;

struct Transfer {
    std::string body;
    std::size_t max_bytes = 0;
    bool too_large = false;
    const std::atomic<bool>* abort = nullptr;
};

// The limit counts the whole body: with max_bytes 1024 and 1000 bytes held, a 100-byte chunk makes
// 1100 and ends the transfer; max_bytes 0 means no limit.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->max_bytes > 0 && t->body.size() + n > t->max_bytes) {
        t->too_large = true;
        return 0;  // stops the transfer with a write error
    }
    t->body.append(data, n);
    return n;
}

// libcurl calls this periodically during the transfer; a nonzero return aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    return t->abort && t->abort->load() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

// curl_global_init must run once before any handle is made; call_once also guards concurrent first
// calls.
void http_client_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpReply http_get(const std::string& url, const HttpGetOptions& options) {
    http_client_init();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    // Failing to create a handle is treated as temporary, like a network failure.
    if (!curl) throw FetchFailure(true, "cannot start an HTTP request");
    CURL* c = curl.get();
    Transfer t;
    t.max_bytes = options.max_bytes;
    t.abort = options.abort;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT);
    // Only HTTP and HTTPS are allowed, for the first request and for every redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which is required when requests run on
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // E.g. 10.0 seconds becomes 10000 ms, covering the whole transfer including redirects.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout_seconds * 1000));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Progress reporting must be switched on, or the abort callback is never called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc, because the refused write shows up only as a generic write error.
    if (t.too_large) throw FetchFailure(true, "reply larger than the limit");
    if (rc != CURLE_OK) throw FetchFailure(true, curl_easy_strerror(rc));
    HttpReply reply;
    // The status is only recorded here; a 404 or 500 reply returns normally.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    char* ctype = nullptr;
    // The string belongs to the handle, which is freed on return, so it is copied.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ctype) == CURLE_OK && ctype)
        reply.content_type = ctype;
    reply.body = std::move(t.body);
    return reply;
}

// Rate limits, time-outs, 403 and server errors count as temporary; any other status, e.g. 404,
// counts as permanent.
bool is_temporary_status(long status) {
    switch (status) {
        case 403:
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

void check_status(const HttpReply& reply) {
    if (reply.status >= 400)
        throw FetchFailure(is_temporary_status(reply.status),
                           "HTTP status " + std::to_string(reply.status));
}

}  // namespace gw
