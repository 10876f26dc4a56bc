#include "server/router.h"

#include <exception>

#include "common/http_error.h"
#include "common/log.h"
#include "server/guards.h"
#include "server/http_server.h"
#include "server/validate.h"

namespace gw {

namespace {

const char* const JSON_TYPE = "application/json";

void reply_internal_error(const httplib::Request& req, httplib::Response& res,
                          const std::string& what) {
    get_logger("app.server")->error("Exception in {} {}: {}", req.method, req.path, what);
    res.status = 500;
    res.headers.erase("Content-Type");
    res.set_content("Internal Server Error", "text/plain; charset=utf-8");
}

// Body endpoints read the request body before the handler runs.
httplib::Server::HandlerWithContentReader with_body(BodyHandler handler, std::uint64_t limit) {
    return [handler = std::move(handler), limit](const httplib::Request& req,
                                                 httplib::Response& res,
                                                 const httplib::ContentReader& reader) {
        guarded(req, res, [&] { reply_json(res, handler(req, read_body(req, reader, limit))); });
    };
}

// The body stays unread: the connection then closes after the reply.
httplib::Server::HandlerWithContentReader raw_with_body(RawHandler handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader&) {
        guarded(req, res, [&] { handler(req, res); });
    };
}

}  // namespace

std::string reason_phrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Request Entity Too Large";
        case 414:
            return "Request-URI Too Long";
        case 416:
            return "Requested Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 422:
            return "Unprocessable Entity";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

void reply_json(httplib::Response& res, const Json& value, int status) {
    std::string text = dump_compact(value);
    res.status = status;
    res.headers.erase("Content-Type");
    res.set_content(std::move(text), JSON_TYPE);
}

void reply_error(httplib::Response& res, int status, const Json& detail) {
    reply_json(res, Json{{"detail", detail}}, status);
}

void guarded(const httplib::Request& req, httplib::Response& res,
             const std::function<void()>& work) {
    try {
        work();
    } catch (const HttpError& e) {
        reply_error(res, e.status, e.detail);
    } catch (const ValidationError& e) {
        reply_error(res, 422, e.errors);
    } catch (const std::exception& e) {
        reply_internal_error(req, res, e.what());
    } catch (...) {
        reply_internal_error(req, res, "unknown exception");
    }
}

std::string read_body(const httplib::Request& req, const httplib::ContentReader& reader,
                      std::uint64_t limit) {
    std::string body;
    // Without a declared length or chunked framing a request has no body.
    if (!HttpServer::body_pending()) return body;
    bool too_large = false;
    bool ok = false;
    if (req.is_multipart_form_data()) {
        // Not a JSON body: read past it so that it is refused as such.
        std::uint64_t seen = 0;
        ok = reader([](const httplib::MultipartFormData&) { return true; },
                    [&](const char*, size_t n) {
                        seen += n;
                        too_large = seen > limit;
                        return !too_large;
                    });
        body.clear();
    } else {
        ok = reader([&](const char* data, size_t n) {
            if (body.size() + n > limit) {
                too_large = true;
                return false;
            }
            body.append(data, n);
            return true;
        });
    }
    if (too_large)
        throw HttpError(413, "request body too large (max " + std::to_string(limit >> 20) + " MB)");
    if (!ok) throw HttpError(400, "There was an error parsing the body");
    HttpServer::mark_body_consumed();
    return body;
}

void Router::get(const std::string& pattern, JsonHandler handler) {
    server_.Get(pattern, [handler = std::move(handler)](const httplib::Request& req,
                                                        httplib::Response& res) {
        guarded(req, res, [&] { reply_json(res, handler(req)); });
    });
}

void Router::get_raw(const std::string& pattern, RawHandler handler) {
    server_.Get(pattern, [handler = std::move(handler)](const httplib::Request& req,
                                                        httplib::Response& res) {
        guarded(req, res, [&] { handler(req, res); });
    });
}

void Router::post(const std::string& pattern, BodyHandler handler, std::uint64_t body_limit) {
    server_.Post(pattern, with_body(std::move(handler), body_limit));
}

void Router::put(const std::string& pattern, BodyHandler handler, std::uint64_t body_limit) {
    server_.Put(pattern, with_body(std::move(handler), body_limit));
}

void Router::del(const std::string& pattern, BodyHandler handler, std::uint64_t body_limit) {
    server_.Delete(pattern, with_body(std::move(handler), body_limit));
}

void Router::post_streamed(const std::string& pattern, std::uint64_t limit, StreamHandler handler) {
    if (limit != NO_DECLARED_LIMIT) add_request_limit(server_.request_limits, pattern, limit);
    server_.Post(pattern,
                 [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& reader) {
                     guarded(req, res, [&] { handler(req, res, reader); });
                 });
}

void Router::post_raw(const std::string& pattern, RawHandler handler) {
    server_.Post(pattern, raw_with_body(std::move(handler)));
}

void Router::put_raw(const std::string& pattern, RawHandler handler) {
    server_.Put(pattern, raw_with_body(std::move(handler)));
}

void Router::patch_raw(const std::string& pattern, RawHandler handler) {
    server_.Patch(pattern, raw_with_body(std::move(handler)));
}

void Router::delete_raw(const std::string& pattern, RawHandler handler) {
    server_.Delete(pattern, raw_with_body(std::move(handler)));
}

void Router::options_raw(const std::string& pattern, RawHandler handler) {
    server_.Options(pattern, [handler = std::move(handler)](const httplib::Request& req,
                                                            httplib::Response& res) {
        guarded(req, res, [&] { handler(req, res); });
    });
}

}  // namespace gw
