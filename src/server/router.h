#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "common/json.h"
#include "server/http_types.h"
#include "server/route_table.h"

namespace gw {

// Endpoint shapes. JSON endpoints give the reply value; body endpoints get the request body
// read whole (up to MAX_JSON_BODY bytes); raw and streamed endpoints form their own reply,
// and streamed ones read the body themselves.
using JsonHandler = std::function<Json(const Request&)>;
using BodyHandler = std::function<Json(const Request&, const std::string& body)>;
using RawHandler = std::function<void(const Request&, Reply&)>;
using StreamHandler = RawHandler;

class HttpServer;

// For upload routes that have no declared-size limit of their own: their handler limits what
// it reads.
constexpr std::uint64_t NO_DECLARED_LIMIT = std::numeric_limits<std::uint64_t>::max();

// Bodies of JSON endpoints are small; anything larger is refused with 413 before it is parsed.
// Routes whose documents are larger (a panorama's strokes and profiles) name their own limit.
constexpr std::uint64_t MAX_JSON_BODY = 1024 * 1024;

// Registers endpoints, each behind the one catch of the dispatch edge: an HttpError becomes its
// status with {"detail": ...}, a ValidationError 422 with the list of failing fields, anything
// else 500 with a short plain-text body and an ERROR line in the server's log.
class Router {
  public:
    explicit Router(RouteTable& table) : table_(table) {}
    explicit Router(HttpServer& server);

    void get(const std::string& pattern, JsonHandler handler);
    void get_raw(const std::string& pattern, RawHandler handler);
    void post(const std::string& pattern, BodyHandler handler,
              std::uint64_t body_limit = MAX_JSON_BODY);
    void put(const std::string& pattern, BodyHandler handler,
             std::uint64_t body_limit = MAX_JSON_BODY);
    void del(const std::string& pattern, BodyHandler handler,
             std::uint64_t body_limit = MAX_JSON_BODY);
    // An upload route: a request to it that declares more than `limit` bytes is refused with 413
    // by the size filter before the handler runs, whatever its method.
    void post_streamed(const std::string& pattern, std::uint64_t limit, StreamHandler handler);
    // Body methods whose handler ignores the body: it is left unread, and the connection closes
    // after the reply when there was one.
    void post_raw(const std::string& pattern, RawHandler handler);
    void put_raw(const std::string& pattern, RawHandler handler);
    void patch_raw(const std::string& pattern, RawHandler handler);
    void delete_raw(const std::string& pattern, RawHandler handler);
    void options_raw(const std::string& pattern, RawHandler handler);

  private:
    void add(const char* method, const std::string& pattern, RawHandler handler,
             bool upload = false);

    RouteTable& table_;
};

// The media type of every JSON reply.
inline constexpr const char* JSON_TYPE = "application/json";
// {"ok": true}: the reply of a change that has nothing more to say.
Json ok_reply();
// Compact JSON reply; a value holding a non-finite number fails (and becomes the generic 500).
void reply_json(Reply& res, const Json& value, int status = 200);
void reply_error(Reply& res, int status, const Json& detail);
// The standard reason phrase of an HTTP status ("Not Found").
std::string reason_phrase(int status);
// Runs `work` behind the dispatch edge's catch.
void guarded(const Request& req, Reply& res, const std::function<void()>& work);
// Reads the whole request body, refusing more than `limit` bytes with 413.
std::string read_body(const Request& req, std::uint64_t limit = MAX_JSON_BODY);

}  // namespace gw
