#include "support/fake_picture_service.h"

#include "common/json.h"

namespace gw::test {

std::string picture_bytes(std::size_t size, char fill) {
    return std::string(size, fill);
}

FakeReply picture_reply(std::size_t size, const std::string& content_type) {
    return {200, content_type, picture_bytes(size), ""};
}

namespace {

FakeReply json_reply(const Json& doc, int status = 200) {
    return {status, "application/json; charset=utf-8", doc.dump(), ""};
}

FakeReply not_found() {
    return json_reply({{"detail", "not found"}}, 404);
}

}  // namespace

FakePictureService::FakePictureService() {
    server_.Get(".*",
                [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePictureService::~FakePictureService() {
    server_.stop();
    thread_.join();
}

std::string FakePictureService::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

ImageServices FakePictureService::services() const {
    const std::string base = base_url();
    return {base, base, base, base};
}

void FakePictureService::add_entity(const std::string& title, const std::string& entity,
                                    const std::string& file) {
    std::lock_guard hold(mutex_);
    entities_[title] = entity;
    Json claims = {{"claims", Json::object()}};
    if (!file.empty())
        claims["claims"]["P18"] = Json::array(
            {{{"mainsnak",
               {{"snaktype", "value"}, {"datavalue", {{"value", file}, {"type", "string"}}}}}}});
    claims_[entity] = claims.dump();
}

void FakePictureService::set_claims_body(const std::string& entity, const std::string& body) {
    std::lock_guard hold(mutex_);
    claims_[entity] = body;
}

void FakePictureService::add_commons_file(const std::string& file, FakeReply reply) {
    std::lock_guard hold(mutex_);
    const std::string path = "/files/" + std::to_string(commons_.size() + 1);
    commons_[file] = path;
    paths_[path] = std::move(reply);
}

void FakePictureService::add_summary(const std::string& page, const std::string& thumbnail_source) {
    std::lock_guard hold(mutex_);
    summaries_[page] =
        thumbnail_source.starts_with("/") ? base_url() + thumbnail_source : thumbnail_source;
}

void FakePictureService::serve(const std::string& path, FakeReply reply) {
    std::lock_guard hold(mutex_);
    paths_[path] = std::move(reply);
}

void FakePictureService::serve_once(const std::string& path, FakeReply reply) {
    std::lock_guard hold(mutex_);
    once_[path].push_back(std::move(reply));
}

void FakePictureService::set_cutout(FakeReply reply) {
    std::lock_guard hold(mutex_);
    cutout_ = std::move(reply);
}

void FakePictureService::fail_path(const std::string& prefix, int status) {
    std::lock_guard hold(mutex_);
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
FakeReply FakePictureService::route(const httplib::Request& req) {
    const std::string& path = req.path;
    for (const auto& [prefix, status] : failures_)
        if (path.starts_with(prefix)) return json_reply({{"error", "failing"}}, status);
    if (auto once = once_.find(path); once != once_.end() && !once->second.empty()) {
        FakeReply reply = std::move(once->second.front());
        once->second.pop_front();
        return reply;
    }
    if (path == "/w/api.php") {
        const std::string action = req.get_param_value("action");
        if (action == "wbsearchentities") {
            Json hits = Json::array();
            if (auto it = entities_.find(req.get_param_value("search")); it != entities_.end())
                hits.push_back({{"id", it->second}, {"label", it->first}});
            return json_reply(
                {{"searchinfo", {{"search", req.get_param_value("search")}}}, {"search", hits}});
        }
        if (action == "wbgetclaims") {
            auto it = claims_.find(req.get_param_value("entity"));
            if (it == claims_.end()) return json_reply({{"claims", Json::object()}});
            return {200, "application/json; charset=utf-8", it->second, ""};
        }
        return json_reply({{"error", "unknown action"}}, 400);
    }
    if (const std::string prefix = "/wiki/Special:FilePath/"; path.starts_with(prefix)) {
        auto it = commons_.find(path.substr(prefix.size()));
        if (it == commons_.end()) return not_found();
        return {302, "text/html", "", it->second};
    }
    if (const std::string prefix = "/api/rest_v1/page/summary/"; path.starts_with(prefix)) {
        auto it = summaries_.find(path.substr(prefix.size()));
        if (it == summaries_.end()) return not_found();
        return json_reply(
            {{"title", it->first}, {"thumbnail", {{"source", it->second}, {"width", 330}}}});
    }
    if (path == "/hips-image-services/hips2fits") return cutout_;
    if (auto it = paths_.find(path); it != paths_.end()) return it->second;
    return not_found();
}

void FakePictureService::handle(const httplib::Request& req, httplib::Response& res) {
    FakeReply reply;
    std::chrono::milliseconds delay;
    {
        std::lock_guard hold(mutex_);
        requests_.push_back(req.target);
        reply = route(req);
        delay = delay_;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);
    res.set_content(reply.body, reply.content_type);
}

}  // namespace gw::test
