#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "images/image_services.h"
#include "support/route_server.h"

namespace gw::test {

// One reply of the fake: a status, a media type and a body, or a redirect when `location` is set.
struct FakeReply {
    int status = 200;
    std::string content_type = "image/jpeg";
    std::string body;
    std::string location;
};

// `size` bytes that stand for a picture.
std::string picture_bytes(std::size_t size, char fill = 'p');
// A picture reply of `size` bytes and the given type.
FakeReply picture_reply(std::size_t size, const std::string& content_type = "image/jpeg");

// The four picture services on one loopback port: the Wikidata search and claims, the Commons
// file address (a redirect to the file), the Wikipedia page summary and the cutout service, plus
// any further paths a test serves. Unknown titles find nothing, unknown pages and paths are 404.
// Every request is recorded as its path and query as sent.
class FakePictureService {
  public:
    FakePictureService();
    ~FakePictureService();
    FakePictureService(const FakePictureService&) = delete;
    FakePictureService& operator=(const FakePictureService&) = delete;

    int port() const { return server_.port(); }
    std::string base_url() const;
    // All four services at this fake.
    ImageServices services() const;

    // The search for `title` finds `entity`, whose P18 claim names `file` (no claim when empty).
    void add_entity(const std::string& title, const std::string& entity,
                    const std::string& file = "");
    // The claims reply of `entity` as given (odd shapes, invalid JSON).
    void set_claims_body(const std::string& entity, const std::string& body);
    // The Commons address of `file` redirects to "/files/<n>", which answers `reply`.
    void add_commons_file(const std::string& file, FakeReply reply);
    // The summary of `page` (blanks as underscores) names this thumbnail address; a path beginning
    // with "/" is made absolute on this fake.
    void add_summary(const std::string& page, const std::string& thumbnail_source);
    // Any other path (without query).
    void serve(const std::string& path, FakeReply reply);
    // Answered once, before the path's standing reply.
    void serve_once(const std::string& path, FakeReply reply);
    // The cutout service's reply (404 unless set).
    void set_cutout(FakeReply reply);
    // Requests whose path begins with `prefix` answer `status` (prefix "/" for every request).
    void fail_path(const std::string& prefix, int status);
    // Every request waits this long before its reply (or until the fake goes).
    void set_delay(std::chrono::milliseconds delay);

    std::vector<std::string> requests() const;
    std::size_t request_count() const;
    void clear_requests();

  private:
    RouteServer::Reply handle(const std::string& target);
    FakeReply route(const std::string& target);

    mutable std::mutex mutex_;
    std::condition_variable closing_;
    bool closed_ = false;
    std::map<std::string, std::string> entities_;   // title -> entity
    std::map<std::string, std::string> claims_;     // entity -> claims body
    std::map<std::string, std::string> commons_;    // file -> "/files/<n>"
    std::map<std::string, std::string> summaries_;  // page -> thumbnail source
    std::map<std::string, FakeReply> paths_;
    std::map<std::string, std::deque<FakeReply>> once_;
    std::vector<std::pair<std::string, int>> failures_;
    FakeReply cutout_{404, "application/json", "{}", ""};
    std::chrono::milliseconds delay_{0};
    std::vector<std::string> requests_;

    RouteServer server_;  // last: it goes first, before what its handlers use
};

}  // namespace gw::test
