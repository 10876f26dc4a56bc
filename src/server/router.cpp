/*
 * Fills a RouteTable with routes and provides the reply helpers they use. add wraps every handler
 * in guarded, so anything the handler throws becomes a reply instead of leaving the dispatch. JSON
 * handlers have their returned value dumped with status 200. Body handlers first get the body from
 * read_body, capped at a per-route limit. post_streamed also records a declared-size limit in the
 * table and marks its route as an upload.
 */
#include "server/router.h"

#include <exception>

#include "common/http_error.h"
#include "common/log.h"
#include "server/guards.h"
#include "server/http_server.h"
#include "server/validate.h"

namespace gw {

namespace {

// The exception text goes only to the log; the client sees a fixed plain-text 500.
void reply_internal_error(const Request& req, Reply& res, const std::string& what) {
    get_logger("app.server")->error("Exception in {} {}: {}", req.method, req.path, what);
    res.status = 500;
    res.set_text("Internal Server Error", "text/plain; charset=utf-8");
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

Json ok_reply() {
    return Json{{"ok", true}};
}

void reply_json(Reply& res, const Json& value, int status) {
    // Dumping happens before the status is set, so if it throws the reply is left untouched and
    // guarded's catch forms the 500.
    std::string text = dump_compact(value);
    res.status = status;
    res.set_text(std::move(text), JSON_TYPE);
}

void reply_error(Reply& res, int status, const Json& detail) {
    reply_json(res, Json{{"detail", detail}}, status);
}

// The catches are tried in this order: HttpError keeps its own status and detail, and
// ValidationError becomes 422 with its errors list as the detail.
void guarded(const Request& req, Reply& res, const std::function<void()>& work) {
    try {
        work();
    } catch (const HttpError& e) {
        reply_error(res, e.status, e.detail);
        // The header is added only when the error names a field.
        if (!e.field.empty()) res.set_header("X-Error-Field", e.field);
    } catch (const ValidationError& e) {
        reply_error(res, 422, e.errors);
    } catch (const std::exception& e) {
        reply_internal_error(req, res, e.what());
    } catch (...) {
        reply_internal_error(req, res, "unknown exception");
    }
}

std::string read_body(const Request& req, std::uint64_t limit) {
    std::string body;
    bool too_large = false;
    const bool ok = req.read_body([&](const char* data, std::size_t n) {
        // A chunk that would pass the limit is refused; reaching the limit exactly is allowed.
        // With a limit of 1048576 and 1048000 bytes read, a 1000-byte chunk gives 1049000 and
        // stops the read.
        if (body.size() + n > limit) {
            too_large = true;
            return false;
        }
        body.append(data, n);
        return true;
    });
    // too_large is tested before ok, so a refused chunk gives 413 and not the 400 of a failed
    // read. limit >> 20 gives whole megabytes: 1048576 shows as 1.
    if (too_large)
        throw HttpError(413, "request body too large (max " + std::to_string(limit >> 20) + " MB)");
    if (!ok) throw HttpError(400, "There was an error parsing the body");
    // A form is not a JSON body: it was read only to be refused as such.
    if (req.is_multipart_form_data()) body.clear();
    return body;
}

// The Router keeps a reference to the server's table, so that table must outlive it.
Router::Router(HttpServer& server) : table_(server.table) {}

// The regex is compiled once, here. Routes are appended, so registration order is the order in
// which find_route tries them.
void Router::add(const char* method, const std::string& pattern, RawHandler handler, bool upload) {
    table_.routes.push_back(Route{method, std::regex(pattern),
                                  [handler = std::move(handler)](Request& req, Reply& res) {
                                      guarded(req, res, [&] { handler(req, res); });
                                  },
                                  upload});
}

void Router::get(const std::string& pattern, JsonHandler handler) {
    add("GET", pattern, [handler = std::move(handler)](const Request& req, Reply& res) {
        reply_json(res, handler(req));
    });
}

void Router::get_raw(const std::string& pattern, RawHandler handler) {
    add("GET", pattern, std::move(handler));
}

namespace {

RawHandler with_body(BodyHandler handler, std::uint64_t limit) {
    return [handler = std::move(handler), limit](const Request& req, Reply& res) {
        // The body is read inside the guarded wrapper that add puts around this handler, so its
        // 413 or 400 becomes a reply.
        reply_json(res, handler(req, read_body(req, limit)));
    };
}

}  // namespace

void Router::post(const std::string& pattern, BodyHandler handler, std::uint64_t body_limit) {
    add("POST", pattern, with_body(std::move(handler), body_limit));
}

void Router::put(const std::string& pattern, BodyHandler handler, std::uint64_t body_limit) {
    add("PUT", pattern, with_body(std::move(handler), body_limit));
}

void Router::del(const std::string& pattern, BodyHandler handler, std::uint64_t body_limit) {
    add("DELETE", pattern, with_body(std::move(handler), body_limit));
}

void Router::post_streamed(const std::string& pattern, std::uint64_t limit, StreamHandler handler) {
    // NO_DECLARED_LIMIT records no size limit. The route is still marked as an upload, so
    // is_upload_route reports it.
    if (limit != NO_DECLARED_LIMIT) add_request_limit(table_.limits, pattern, limit);
    add("POST", pattern, std::move(handler), true);
}

void Router::post_raw(const std::string& pattern, RawHandler handler) {
    // No body is read here; the handler forms the whole reply.
    add("POST", pattern, std::move(handler));
}

void Router::put_raw(const std::string& pattern, RawHandler handler) {
    add("PUT", pattern, std::move(handler));
}

void Router::patch_raw(const std::string& pattern, RawHandler handler) {
    add("PATCH", pattern, std::move(handler));
}

void Router::delete_raw(const std::string& pattern, RawHandler handler) {
    add("DELETE", pattern, std::move(handler));
}

void Router::options_raw(const std::string& pattern, RawHandler handler) {
    add("OPTIONS", pattern, std::move(handler));
}

}  // namespace gw
