#pragma once
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace gw {

// Initialises the HTTP client library for the process; call once before any thread starts
// (later calls do nothing).
void http_client_init();

// A request that failed. Temporary failures (network trouble, a busy or failing service, a reply
// too large) are tried again on a later occasion; permanent ones are the service's answer.
struct FetchFailure : std::runtime_error {
    bool temporary;
    FetchFailure(bool temporary_, const std::string& message)
        : std::runtime_error(message), temporary(temporary_) {}
};

struct HttpReply {
    long status = 0;
    std::string content_type;  // the Content-Type header as sent, empty when there was none
    std::string body;
};

struct HttpGetOptions {
    double timeout_seconds = 10.0;  // for the whole request, redirects included
    std::size_t max_bytes = 0;      // 0: no limit
    // Set from another thread to abort the transfer at once.
    const std::atomic<bool>* abort = nullptr;
    // Base addresses the user configured ("https://host[:port]"): requests to their scheme,
    // host and port may connect to any address. Every other host may connect only to public
    // addresses (is_public_address).
    std::vector<std::string> trusted_bases;
    // False: connect directly even when the system names a proxy (this computer's own services).
    bool use_proxy = true;
};

// GET with the program's User-Agent, TLS verification on, redirects followed to http and https
// only. Each request of the chain, the first and every redirect, connects only where its host
// may (see trusted_bases), checked on the address actually connected to, so that neither a link
// nor a redirect nor a name resolving to a private address reaches this computer or its network;
// such a request throws a permanent FetchFailure. Network failures, an aborted transfer and a
// body past max_bytes throw a temporary FetchFailure; an HTTP error status is returned like any
// other reply.
HttpReply http_get(const std::string& url, const HttpGetOptions& options);

}  // namespace gw
