/*
 * Fetches an http or https address over WinHTTP with one total deadline, following redirects
 * itself one hop at a time. http_get opens a session. For each hop it cracks the address and
 * checks an untrusted host against every address its name resolves to. It then calls request_once,
 * which opens the request and hands its handle to a Watchdog that closes it on abort or deadline.
 * request_once checks the address actually connected to and returns either a redirect target or
 * the final status, type and body. Failures are thrown as FetchFailure with libcurl's wording.
 */
#include "platform/http_get.h"
#include "platform/http_get_parts.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shlwapi.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "common/net_address.h"
#include "common/text.h"
#include "platform/base/utf16.h"

namespace gw {

namespace {

constexpr const wchar_t* USER_AGENT = L"Gloamwick/1.0 (amateur astronomy planner)";
constexpr int MAX_REDIRECTS = 30;

// The failure texts are libcurl's, so that a log reads alike on both systems.
constexpr const char* TIMED_OUT = "Timeout was reached";
constexpr const char* ABORTED = "Operation was aborted by an application callback";
constexpr const char* TOO_MANY_REDIRECTS = "Number of redirects hit maximum amount";
constexpr const char* UNSUPPORTED = "Unsupported protocol";
constexpr const char* MALFORMED = "URL using bad/illegal format or missing URL";
constexpr const char* REFUSED = "refused to connect to a local or private address";

using Clock = std::chrono::steady_clock;

// Parts as handed to WinHttpConnect and WinHttpOpenRequest; port is the explicit one or the
// scheme's default as WinHttpCrackUrl fills it in.
struct Url {
    bool https = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // path and query
};

// An http or https address taken apart; absent when it is neither or cannot be read.
std::optional<Url> crack(const std::string& url, std::string& failure) {
    const std::wstring wide = to_utf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with null pointers asks WinHttpCrackUrl for each part as a pointer into
    // `wide` rather than a copy, so those pointers live only as long as `wide` and are copied into
    // owned strings below.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        // A scheme WinHTTP does not know (file:, ftp:) is refused as libcurl refuses it.
        const auto colon = url.find(':');
        const bool has_scheme = colon != std::string::npos && colon > 0;
        failure = has_scheme && GetLastError() == ERROR_WINHTTP_UNRECOGNIZED_SCHEME ? UNSUPPORTED
                                                                                    : MALFORMED;
        return std::nullopt;
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        failure = UNSUPPORTED;
        return std::nullopt;
    }
    Url out;
    out.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out.port = parts.nPort;
    out.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    out.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out.path.empty()) out.path = L"/";
    if (out.host.empty()) {
        failure = MALFORMED;
        return std::nullopt;
    }
    return out;
}

// Returns a view of the raw address bytes inside `a`, 4 for IPv4 and 16 for IPv6, so it must not
// outlive that sockaddr; any other family gives an empty span.
std::span<const std::uint8_t> address_bytes(const sockaddr* a) {
    if (a->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a);
        return {reinterpret_cast<const std::uint8_t*>(&in->sin_addr), 4};
    }
    if (a->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
        return {reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr), 16};
    }
    return {};
}

// WinHTTP resolves and connects by itself, with no hook before the socket connects. A host that
// may reach only public addresses is therefore judged twice: every address its name resolves to
// beforehand, and the address actually connected to once the request went out (which catches a
// name whose answer changed in between).
bool resolves_to_public_only(const std::wstring& host) {
    ADDRINFOW hints{};
    // Asking for stream sockets only lists each address once instead of once per socket type.
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(host.c_str(), nullptr, &hints, &found) != 0) return true;  // fails later
    bool ok = true;
    // Every answer is looked at; a single non-public one is enough to refuse the host.
    for (const ADDRINFOW* a = found; a; a = a->ai_next)
        if (!is_public_address(address_bytes(a->ai_addr))) ok = false;
    FreeAddrInfoW(found);
    return ok;
}

bool connected_to_public(HINTERNET request) {
    WINHTTP_CONNECTION_INFO info{};
    info.cbSize = sizeof info;
    DWORD size = sizeof info;
    // When WinHTTP cannot say which address it reached, the connection counts as not public and is
    // refused.
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) return false;
    return is_public_address(address_bytes(reinterpret_cast<const sockaddr*>(&info.RemoteAddress)));
}

// Lets Handle own a WinHTTP handle and close it with WinHttpCloseHandle on scope exit.
struct HandleCloser {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Closes the request handle when the caller aborts or the deadline passes, which ends a blocked
// WinHTTP call at once (a synchronous call has no other way to be interrupted).
class Watchdog {
  public:
    // thread_ is the last member, so the thread starts only after the mutex, condition and flags
    // above it are built. The Watchdog takes over the request handle: run() closes it when it
    // fires, the destructor otherwise. abort may be null.
    Watchdog(HINTERNET request, Clock::time_point deadline, const std::atomic<bool>* abort)
        : request_(request), deadline_(deadline), abort_(abort), thread_([this] { run(); }) {}
    // done_ is set under the lock, the thread is woken and joined; only then is fired_ final, so
    // the handle is closed here just when run() did not close it.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        if (!fired_) WinHttpCloseHandle(request_);
    }
    // A fire with no abort request means the deadline passed; when both hold, the abort is what
    // gets reported.
    bool timed_out() const { return fired_ && !aborted_; }
    bool aborted() const { return aborted_; }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        // The abort flag and deadline are checked at least every 50 ms, or at once when the
        // destructor wakes the thread, so an abort takes effect within about 50 ms.
        while (!done_) {
            const bool stop = abort_ && abort_->load();
            if (stop || Clock::now() >= deadline_) {
                // aborted_ is stored before fired_, so a reader that sees fired_ also sees the
                // right reason.
                aborted_ = stop;
                fired_ = true;
                WinHttpCloseHandle(request_);
                return;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    HINTERNET request_;
    Clock::time_point deadline_;
    const std::atomic<bool>* abort_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::atomic<bool> aborted_{false};
    std::thread thread_;
};

// The first call passes no buffer to learn the size in bytes; any error other than
// ERROR_INSUFFICIENT_BUFFER means the header is absent and gives an empty string.
std::wstring query_text(HINTERNET request, DWORD what) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring out(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, out.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    // On success WinHTTP rewrites size to the bytes written without the terminator, so this trims
    // the spare slot.
    out.resize(size / sizeof(wchar_t));
    return out;
}

// The failure text of a WinHTTP error, in libcurl's words where there is one.
std::string failure_text(DWORD error) {
    // Codes outside this list keep their number in the text, so a log can still tell them apart.
    switch (error) {
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:  // Wine's WinHTTP passes the socket's own error on
            return TIMED_OUT;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "Couldn't resolve host name";
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "Couldn't connect to server";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            return "SSL peer certificate or SSH remote key was not OK";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "Weird server reply";
        default:
            return "Failure when receiving data from the peer (WinHTTP error " +
                   std::to_string(error) + ")";
    }
}

// Where a redirect leads: its Location read against the address that answered.
std::string redirect_target(const std::string& from, const std::wstring& location) {
    std::wstring out(4096, L'\0');
    DWORD size = static_cast<DWORD>(out.size());
    if (FAILED(UrlCombineW(to_utf16(from).c_str(), location.c_str(), out.data(), &size, 0)))
        return from_utf16(location);
    out.resize(size);
    return from_utf16(out);
}

struct Hop {
    HttpReply reply;
    std::string next;  // the redirect's target, empty when this is the final reply
};

Hop request_once(HINTERNET session, const std::string& target, const Url& url,
                 Clock::time_point deadline, const HttpGetOptions& options, bool public_only) {
    // The connection is declared before the watchdog, so it is destroyed after it: the request
    // handle is closed before its connection.
    Handle connection(WinHttpConnect(session, url.host.c_str(), url.port, 0));
    if (!connection) throw FetchFailure(true, failure_text(GetLastError()));
    // Left unwrapped because, from the Watchdog's construction on, the Watchdog alone closes it.
    HINTERNET request =
        WinHttpOpenRequest(connection.get(), L"GET", url.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, url.https ? WINHTTP_FLAG_SECURE : 0);
    if (!request) throw FetchFailure(true, failure_text(GetLastError()));
    // Redirects are followed by the caller, one request at a time, so that each host is judged.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // No cookies, no credentials sent on the user's behalf.
    DWORD features = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

    // The wait for the reply's head has a time-out of its own, which WinHttpSetTimeouts does not
    // set.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Example: 2.4 s left gives 2400 ms; a deadline already passed gives 1 ms rather than a
    // negative count cast to a huge DWORD.
    DWORD reply_ms = static_cast<DWORD>(std::max<long long>(1, left.count()));
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &reply_ms, sizeof reply_ms);

    Watchdog watchdog(request, deadline, options.abort);
    // Once the watchdog has fired, the WinHTTP error only reflects the closed handle, so the abort
    // or deadline is reported instead of that code.
    auto fail = [&](DWORD error) -> FetchFailure {
        if (watchdog.aborted()) return FetchFailure(true, ABORTED);
        if (watchdog.timed_out()) return FetchFailure(true, TIMED_OUT);
        return FetchFailure(true, failure_text(error));
    };
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0))
        throw fail(GetLastError());
    // Checked after sending, when the connection exists, and before the reply is read, so nothing
    // from a non-public address reaches the caller.
    if (public_only && !connected_to_public(request)) throw FetchFailure(false, REFUSED);
    if (!WinHttpReceiveResponse(request, nullptr)) throw fail(GetLastError());

    Hop hop;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        throw fail(GetLastError());
    hop.reply.status = static_cast<long>(status);
    // A redirect status without a Location is not followed; it falls through and is returned with
    // its body as the final reply.
    if (is_redirect_status(hop.reply.status)) {
        const std::wstring location = query_text(request, WINHTTP_QUERY_LOCATION);
        if (!location.empty()) {
            // Resolved against `target`, this hop's own address, so a relative Location stays on
            // the host that answered.
            hop.next = redirect_target(target, location);
            return hop;
        }
    }
    hop.reply.content_type = from_utf16(query_text(request, WINHTTP_QUERY_CONTENT_TYPE));
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(request, buffer, sizeof buffer, &got)) throw fail(GetLastError());
        if (got == 0) break;
        // max_bytes 0 means no limit. Example: with a limit of 100000, 65536 bytes held and 40000
        // more read make 105536, so the fetch fails before appending.
        if (options.max_bytes > 0 && hop.reply.body.size() + got > options.max_bytes)
            throw FetchFailure(true, "reply larger than the limit");
        hop.reply.body.append(buffer, got);
    }
    return hop;
}

}  // namespace

// Read by WinHttpCrackUrl, so that the origin judged is the one connected to.
std::string http_origin_of(const std::string& url) {
    std::string failure;
    const auto u = crack(url, failure);
    if (!u) return {};
    return std::string(u->https ? "https" : "http") + "://" + to_lower(from_utf16(u->host)) + ":" +
           std::to_string(u->port);
}

// Each http_get opens its own session, so there is nothing to set up for the process.
void http_client_init() {}

HttpReply http_get(const std::string& url, const HttpGetOptions& options) {
    // With use_proxy the system's default proxy settings apply; otherwise connections go direct.
    const DWORD access =
        options.use_proxy ? WINHTTP_ACCESS_TYPE_DEFAULT_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
    Handle session(
        WinHttpOpen(USER_AGENT, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) throw FetchFailure(true, "cannot start an HTTP request");

    // timeout_seconds is a double, so fractions count: 2.5 puts the deadline 2.5 s from now,
    // shared by every hop.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(options.timeout_seconds));
    std::string target = url;
    for (int hop = 0;; ++hop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw FetchFailure(true, TIMED_OUT);
        std::string failure;
        const auto parts = crack(target, failure);
        if (!parts) throw FetchFailure(true, failure);
        // Trust is judged per hop from that hop's address, so a redirect from a trusted base to
        // another host is checked afresh.
        const bool public_only = !http_trusted(target, options.trusted_bases);
        if (public_only && !resolves_to_public_only(parts->host))
            throw FetchFailure(false, REFUSED);
        // Resolve, connect, send and receive time-outs are reset on each hop to what is left of
        // the deadline.
        const int ms = static_cast<int>(left);
        WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
        Hop step = request_once(session.get(), target, *parts, deadline, options, public_only);
        if (step.next.empty()) return std::move(step.reply);
        // hop counts requests already made: 30 redirects are followed, and a redirect in reply to
        // the 31st request fails.
        if (hop >= MAX_REDIRECTS) throw FetchFailure(true, TOO_MANY_REDIRECTS);
        target = step.next;
    }
}

}  // namespace gw
