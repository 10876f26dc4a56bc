/*
 * Serves canned HTTP replies for picture lookups from one local RouteServer, so tests can exercise
 * image fetching against it. Setters fill maps of entities, claims, file redirects, page
 * summaries, fixed paths and one-shot replies, all under one mutex. Each request is logged and
 * passed to route, which tries forced failures first, then one-shot replies, then the emulated API
 * endpoints, then fixed paths, and otherwise answers 404. An optional delay holds each reply until
 * it elapses or the service is destroyed.
 */
#include "support/fake_picture_service.h"

#include <algorithm>

#include "common/json.h"
#include "server/url_decode.h"

namespace gw::test {

std::string picture_bytes(std::size_t size, char fill) {
    return std::string(size, fill);
}

// Answers 200 with a body of size bytes in the default fill and no redirect location.
FakeReply picture_reply(std::size_t size, const std::string& content_type) {
    return {200, content_type, picture_bytes(size), ""};
}

namespace {

// Sends the document as JSON text with an empty redirect location.
FakeReply json_reply(const Json& doc, int status = 200) {
    return {status, "application/json; charset=utf-8", doc.dump(), ""};
}

FakeReply not_found() {
    return json_reply({{"detail", "not found"}}, 404);
}

// The first value of a query parameter, empty when absent.
std::string param(const std::multimap<std::string, std::string>& query, const std::string& name) {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

}  // namespace

FakePictureService::FakePictureService() {
    // Every request the server does not route elsewhere is passed to handle.
    server_.otherwise([this](const std::string& target) { return handle(target); });
}

FakePictureService::~FakePictureService() {
    // Delayed replies end at once; the server then waits for them.
    std::lock_guard hold(mutex_);
    closed_ = true;
    closing_.notify_all();
}

std::string FakePictureService::base_url() const {
    return server_.base();
}

ImageServices FakePictureService::services() const {
    const std::string base = base_url();
    // All four image services share one base URL, so this single route table answers every kind of
    // request.
    return {base, base, base, base};
}

void FakePictureService::add_entity(const std::string& title, const std::string& entity,
                                    const std::string& file) {
    std::lock_guard hold(mutex_);
    entities_[title] = entity;
    Json claims = {{"claims", Json::object()}};
    // Given a file name, the claims hold one P18 statement whose main value is that file, in the
    // shape wbgetclaims returns. Without a file name the claims object is empty.
    if (!file.empty())
        claims["claims"]["P18"] = Json::array(
            {{{"mainsnak",
               {{"snaktype", "value"}, {"datavalue", {{"value", file}, {"type", "string"}}}}}}});
    // Claims are kept as serialised text, so set_claims_body can later swap in any body for an
    // entity.
    claims_[entity] = claims.dump();
}

void FakePictureService::set_claims_body(const std::string& entity, const std::string& body) {
    std::lock_guard hold(mutex_);
    claims_[entity] = body;
}

void FakePictureService::add_commons_file(const std::string& file, FakeReply reply) {
    std::lock_guard hold(mutex_);
    // Paths are numbered from the count of files already mapped, so the first file is served at
    // /files/1 and the next new one at /files/2.
    const std::string path = "/files/" + std::to_string(commons_.size() + 1);
    commons_[file] = path;
    paths_[path] = std::move(reply);
}

void FakePictureService::add_summary(const std::string& page, const std::string& thumbnail_source) {
    std::lock_guard hold(mutex_);
    // A thumbnail source starting with / is made absolute against this service, so the summary
    // points back at a path it serves.
    summaries_[page] =
        thumbnail_source.starts_with("/") ? base_url() + thumbnail_source : thumbnail_source;
}

void FakePictureService::serve(const std::string& path, FakeReply reply) {
    std::lock_guard hold(mutex_);
    paths_[path] = std::move(reply);
}

void FakePictureService::serve_once(const std::string& path, FakeReply reply) {
    std::lock_guard hold(mutex_);
    // One-shot replies queue per path. route hands them out in order, one per request, ahead of
    // every route except forced failures.
    once_[path].push_back(std::move(reply));
}

void FakePictureService::set_cutout(FakeReply reply) {
    std::lock_guard hold(mutex_);
    cutout_ = std::move(reply);
}

void FakePictureService::fail_path(const std::string& prefix, int status) {
    std::lock_guard hold(mutex_);
    // Failures are checked in the order they were added, and the first matching prefix decides the
    // status.
    failures_.emplace_back(prefix, status);
}

void FakePictureService::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard hold(mutex_);
    delay_ = delay;
}

std::vector<std::string> FakePictureService::requests() const {
    std::lock_guard hold(mutex_);
    return requests_;
}

std::size_t FakePictureService::request_count() const {
    std::lock_guard hold(mutex_);
    return requests_.size();
}

void FakePictureService::clear_requests() {
    std::lock_guard hold(mutex_);
    requests_.clear();
}

// Called with the lock held.
FakeReply FakePictureService::route(const std::string& target) {
    // Without a ? the index is the target length, so the path is the whole target and the query is
    // empty. The min on query_at + 1 keeps substr in range. For example, "/w/api.php?action=x"
    // splits into "/w/api.php" and "action=x".
    const std::size_t query_at = std::min(target.find('?'), target.size());
    // The path is percent-decoded before any comparison, so prefixes and map keys are matched
    // against decoded titles and file names.
    const std::string path = url_decode(target.substr(0, query_at), false);
    const auto query = parse_query(target.substr(std::min(query_at + 1, target.size())));
    for (const auto& [prefix, status] : failures_)
        if (path.starts_with(prefix)) return json_reply({{"error", "failing"}}, status);
    if (auto once = once_.find(path); once != once_.end() && !once->second.empty()) {
        FakeReply reply = std::move(once->second.front());
        once->second.pop_front();
        return reply;
    }
    if (path == "/w/api.php") {
        const std::string action = param(query, "action");
        if (action == "wbsearchentities") {
            Json hits = Json::array();
            // Search matches only an exact title, so it returns at most one hit.
            if (auto it = entities_.find(param(query, "search")); it != entities_.end())
                hits.push_back({{"id", it->second}, {"label", it->first}});
            return json_reply(
                {{"searchinfo", {{"search", param(query, "search")}}}, {"search", hits}});
        }
        if (action == "wbgetclaims") {
            auto it = claims_.find(param(query, "entity"));
            // An unknown entity gets an empty claims object rather than an error status.
            if (it == claims_.end()) return json_reply({{"claims", Json::object()}});
            return {200, "application/json; charset=utf-8", it->second, ""};
        }
        return json_reply({{"error", "unknown action"}}, 400);
    }
    if (const std::string prefix = "/wiki/Special:FilePath/"; path.starts_with(prefix)) {
        auto it = commons_.find(path.substr(prefix.size()));
        if (it == commons_.end()) return not_found();
        // A known file answers 302 with its numbered path in the location field and an empty body.
        return {302, "text/html", "", it->second};
    }
    if (const std::string prefix = "/api/rest_v1/page/summary/"; path.starts_with(prefix)) {
        auto it = summaries_.find(path.substr(prefix.size()));
        if (it == summaries_.end()) return not_found();
        return json_reply(
            {{"title", it->first}, {"thumbnail", {{"source", it->second}, {"width", 330}}}});
    }
    // The cutout endpoint returns whatever set_cutout stored, whatever query it receives.
    if (path == "/hips-image-services/hips2fits") return cutout_;
    if (auto it = paths_.find(path); it != paths_.end()) return it->second;
    return not_found();
}

RouteServer::Reply FakePictureService::handle(const std::string& target) {
    std::unique_lock hold(mutex_);
    requests_.push_back(target);
    FakeReply reply = route(target);
    // The reply is chosen before the delay starts. wait_for releases the lock while waiting, and
    // closed_ being set ends the wait early.
    if (delay_.count() > 0) closing_.wait_for(hold, delay_, [this] { return closed_; });
    return {reply.status, reply.content_type, std::move(reply.body), reply.location};
}

}  // namespace gw::test
