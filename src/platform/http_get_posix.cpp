/*
 * Runs GET requests over libcurl and follows redirects itself. Each hop sets the URL, uses
 * http_trusted to decide whether the host may reach only public addresses, and runs one transfer.
 * A Transfer shared with three callbacks carries the state: open_socket refuses a non-public
 * address before any socket exists, on_data appends and enforces max_bytes, and on_progress aborts
 * when the flag is set. One deadline covers every hop. After each perform, the flags the callbacks
 * set choose which FetchFailure is thrown.
 */
#include "platform/http_get.h"
#include "platform/http_get_parts.h"

#include <curl/curl.h>

// The socket address types; the socket itself is opened as libcurl would.
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "common/net_address.h"
#include "common/text.h"

namespace gw {

namespace {

constexpr const char* USER_AGENT = "Gloamwick/1.0 (amateur astronomy planner)";
// With hops counted from 0, up to 30 redirects are followed; a further redirect throws too many
// redirects.
constexpr int MAX_REDIRECTS = 30;

// Shared by one request chain and the libcurl callbacks through their user pointers; body,
// public_only and refused are reset at each hop.
struct Transfer {
    std::string body;
    std::size_t max_bytes = 0;
    bool too_large = false;
    const std::atomic<bool>* abort = nullptr;
    bool public_only = false;  // the present request's host is not a trusted one
    bool refused = false;      // an address was refused for it
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // A limit of 0 means no limit. With a limit of 1000, a body of 900 and a 200-byte piece, 1100
    // exceeds the limit, so the whole piece is refused.
    if (t->max_bytes > 0 && t->body.size() + n > t->max_bytes) {
        t->too_large = true;
        return 0;  // stops the transfer with a write error
    }
    t->body.append(data, n);
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort the transfer; the callback runs only because
    // CURLOPT_NOPROGRESS is set to 0.
    return t->abort && t->abort->load() ? 1 : 0;
}

// The address of each socket, checked before it connects: after name resolution, for every
// address tried, so a name that resolves to a private address is caught as well.
std::span<const std::uint8_t> address_bytes(const curl_sockaddr* a) {
    if (a->family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a->addr);
        return {reinterpret_cast<const std::uint8_t*>(&in->sin_addr), 4};
    }
    if (a->family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a->addr);
        return {reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr), 16};
    }
    return {};
}

curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* a) {
    auto* t = static_cast<Transfer*>(user);
    // Trusted hosts skip the check, and a refusal is recorded so that the failure is reported as
    // permanent.
    if (t->public_only && !is_public_address(address_bytes(a))) {
        t->refused = true;
        return CURL_SOCKET_BAD;
    }
    // The socket is made from the family, type and protocol that libcurl chose.
    return socket(a->family, a->socktype, a->protocol);
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

// Read by libcurl's own URL parser, so that the origin judged is the one connected to.
std::string http_origin_of(const std::string& url) {
    // UrlDeleter frees the handle on every return.
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    std::string out;
    for (const auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
        out += to_lower(text);
        // "://" follows the scheme, ":" follows the host, and nothing follows the port.
        out += part == CURLUPART_SCHEME ? "://" : part == CURLUPART_HOST ? ":" : "";
        curl_free(text);
    }
    return out;
}

void http_client_init() {
    static std::once_flag once;
    // call_once runs curl_global_init only once, however many callers arrive.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpReply http_get(const std::string& url, const HttpGetOptions& options) {
    http_client_init();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) throw FetchFailure(true, "cannot start an HTTP request");
    CURL* c = curl.get();
    Transfer t;
    t.max_bytes = options.max_bytes;
    t.abort = options.abort;
    curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT);
    // Every hop's URL must be http or https; any other scheme fails the perform and is thrown as
    // temporary.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one request at a time, so that each target's host is judged.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which threaded callers need.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // "*" excludes every host from the proxy.
    if (!options.use_proxy) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    using Clock = std::chrono::steady_clock;
    // Computed once, so redirects share one time budget rather than each getting the full timeout.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(options.timeout_seconds));
    std::string target = url;
    for (int hop = 0;; ++hop) {
        // For example, with a 10 s timeout and a first hop that takes 7.5 s and redirects, the
        // second hop is given about 2500 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // When no time remains, the timeout is thrown without starting another transfer.
        if (left <= 0) throw FetchFailure(true, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        // Cleared so that a redirect's body never prefixes the final reply.
        t.body.clear();
        t.public_only = !http_trusted(target, options.trusted_bases);
        t.refused = false;
        curl_easy_setopt(c, CURLOPT_URL, target.c_str());
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        const CURLcode rc = curl_easy_perform(c);
        // Checked first, since on_data's refusal reaches perform only as a write error.
        if (t.too_large) throw FetchFailure(true, "reply larger than the limit");
        // A refusal counts only when the perform failed; if another address connected, the reply
        // stands.
        if (rc != CURLE_OK && t.refused)
            throw FetchFailure(false, "refused to connect to a local or private address");
        if (rc != CURLE_OK) throw FetchFailure(true, curl_easy_strerror(rc));
        HttpReply reply;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
        char* next = nullptr;
        // A redirect status without a target URL is returned as the reply itself.
        if (is_redirect_status(reply.status) &&
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
            if (hop >= MAX_REDIRECTS)
                throw FetchFailure(true, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
            // The next hop judges this target's trust afresh before connecting.
            target = next;
            continue;
        }
        char* ctype = nullptr;
        // content_type stays empty when the reply has no such header.
        if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ctype) == CURLE_OK && ctype)
            reply.content_type = ctype;
        reply.body = std::move(t.body);
        return reply;
    }
}

}  // namespace gw
