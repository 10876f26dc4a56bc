/*
 * Carries a request through a RouteTable. The before filters may answer it outright; otherwise the
 * first route whose method and whole-path regex match takes it, with its capture groups copied
 * into req.path_groups. Every path ends in finish_reply, which gives a bodiless error status a
 * {"detail": reason} body and then runs all the after filters. run_before_filters and
 * route_and_finish are the two halves of dispatch, so a caller can run them at different moments.
 */
#include "server/route_table.h"

#include "server/router.h"

namespace gw {

namespace {

bool takes_body(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

bool run_before_filters(const RouteTable& table, const Request& req, Reply& res) {
    // The first filter that returns true answers the request, and the filters after it are
    // skipped.
    for (const auto& filter : table.before)
        if (filter(req, res)) return true;
    return false;
}

void finish_reply(const RouteTable& table, const Request& req, Reply& res) {
    // For example, a bare 404 becomes {"detail": "Not Found"}, and a status that reason_phrase
    // does not list gets "Error".
    if (res.status >= 400 && !res.has_body())
        reply_error(res, res.status, reason_phrase(res.status));
    for (const auto& filter : table.after) filter(req, res);
}

const Route* find_route(const RouteTable& table, const std::string& method,
                        const std::string& path) {
    // HEAD is looked up as GET, so a HEAD request reaches the GET route for the same path.
    const std::string& wanted = method == "HEAD" ? std::string("GET") : method;
    for (const auto& route : table.routes)
        if (route.method == wanted && std::regex_match(path, route.matcher)) return &route;
    return nullptr;
}

bool is_upload_route(const RouteTable& table, const std::string& method, const std::string& path) {
    const Route* route = find_route(table, method, path);
    return route && route->upload;
}

void route_and_finish(const RouteTable& table, Request& req, Reply& res) {
    const std::string& method = req.method == "HEAD" ? std::string("GET") : req.method;
    std::smatch groups;
    const Route* found = find_route(table, req.method, req.path);
    // find_route returns only the route, so the match is run again to fill the groups. Group 0 is
    // the whole path, so "/api/images/42/quality" gives {"/api/images/42/quality", "42"}, and
    // path_groups[1] is the first capture.
    if (found) std::regex_match(req.path, groups, found->matcher);
    if (found) {
        req.path_groups.clear();
        for (const auto& group : groups) req.path_groups.push_back(group.str());
        found->handler(req, res);
    } else {
        // The sink accepts every chunk, so the whole body is consumed before the 404.
        if (takes_body(method)) req.read_body([](const char*, std::size_t) { return true; });
        res.status = 404;
    }
    finish_reply(table, req, res);
}

void dispatch(const RouteTable& table, Request& req, Reply& res) {
    if (run_before_filters(table, req, res)) {
        finish_reply(table, req, res);
        return;
    }
    route_and_finish(table, req, res);
}

}  // namespace gw
