#pragma once
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "server/guards.h"
#include "server/http_types.h"

namespace gw {

using Handler = std::function<void(Request&, Reply&)>;

struct Route {
    std::string method;
    std::regex matcher;  // matches the whole decoded path
    Handler handler;
    bool upload = false;  // reads a large body at the client's pace
};

// Answers a request before it is routed (true when it did).
using RequestFilter = std::function<bool(const Request&, Reply&)>;
// Adjusts every reply once it is formed.
using ReplyFilter = std::function<void(const Request&, Reply&)>;

// What the server answers with: the routes in the order they were registered (the first whose
// method and pattern match takes the request; HEAD takes GET routes), the upload routes'
// declared-size limits, and the filters around them.
struct RouteTable {
    std::vector<Route> routes;
    RequestLimits limits;
    std::vector<RequestFilter> before;
    std::vector<ReplyFilter> after;
};

// Runs the filters and the matching route. An unrouted request with a body has it read and
// dropped before 404, as a routed one would have it read; an error status without a body gets
// {"detail": reason}.
void dispatch(const RouteTable& table, Request& req, Reply& res);

// The before filters alone, and the rest of dispatch after them (for a transport that runs the
// filters before it reads anything past the header block).
bool run_before_filters(const RouteTable& table, const Request& req, Reply& res);
void route_and_finish(const RouteTable& table, Request& req, Reply& res);
// Error bodies and the after filters (dispatch's last step).
void finish_reply(const RouteTable& table, const Request& req, Reply& res);

// The route that would take a request, or nullptr.
const Route* find_route(const RouteTable& table, const std::string& method,
                        const std::string& path);
bool is_upload_route(const RouteTable& table, const std::string& method, const std::string& path);

}  // namespace gw
