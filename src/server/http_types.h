#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

// The server's own request and reply: what routes and filters see, whatever carries the bytes.

struct HeaderField {
    std::string name;
    std::string value;  // the bytes received, never decoded or cut
};
using HeaderFields = std::vector<HeaderField>;

// Takes one piece of a body; false stops the reading.
using BodySink = std::function<bool(const char* data, std::size_t size)>;
// Where the next piece of a body is to be read: the reader's own buffer, which spares a copy.
// An empty span leaves it to the connection.
using BodyPlace = std::function<std::span<char>()>;

// The body of one request as it arrives on the connection.
class BodySource {
  public:
    virtual ~BodySource() = default;
    // Hands the rest of the body to `sink` piece by piece, each read into `place` when one is
    // given; false when it did not arrive whole (the client went, it came too slowly, the
    // framing was broken) or the sink stopped.
    virtual bool read(const BodySink& sink, const BodyPlace& place) = 0;
    // A body was declared that has not been read to its end.
    virtual bool pending() const = 0;
};

struct Request {
    std::string method;
    std::string target;  // as received, query included
    std::string path;    // percent-decoded
    // The whole path, then the groups of the route pattern that matched it.
    std::vector<std::string> path_groups;
    std::multimap<std::string, std::string> query;  // decoded, in the order received
    HeaderFields headers;
    BodySource* body = nullptr;
    // Set by the connection when the client goes (closes or resets it) while the request is
    // being handled; long work polls client_gone() and stops. Only watched for requests whose
    // body has been read (or that have none).
    std::shared_ptr<std::atomic<bool>> gone;

    // The first value of a header (names compare without case), empty when absent.
    std::string header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
    bool has_header(std::string_view name) const { return header_count(name) > 0; }
    bool is_multipart_form_data() const;
    // Reads the body; true at once when there is none.
    bool read_body(const BodySink& sink, const BodyPlace& place = {}) const;
    bool body_pending() const { return body && body->pending(); }
    bool client_gone() const { return gone && gone->load(); }
};

// Bytes built once and sent to any number of clients as they are.
using SharedText = std::shared_ptr<const std::string>;
// Called once with the finished bytes, or with none when producing them failed.
using SharedTextReady = std::function<void(SharedText)>;

// A reply's body is text held in memory, shared immutable text, or a file read in pieces as it
// is sent.
struct Reply {
    int status = 200;
    HeaderFields headers;
    std::string body;
    SharedText shared;
    std::filesystem::path file;
    std::uint64_t file_size = 0;
    // A shared body another request is still producing: the transport calls it once with a
    // callback (which may run at once, or later on any thread) and writes the reply when that
    // runs, so that no worker waits meanwhile. With no bytes the reply becomes a plain 500.
    std::function<void(SharedTextReady)> shared_later;
    // Runs once the reply is done with (sent, or the client gone), e.g. to remove a spool file.
    std::function<void()> on_done;

    // Replaces every header of that name.
    void set_header(std::string_view name, std::string value);
    void erase_header(std::string_view name);
    std::string header(std::string_view name) const;
    void set_text(std::string text, std::string content_type);
    void set_shared(SharedText text, std::string content_type);
    void set_shared_later(std::function<void(SharedTextReady)> wait, std::string content_type);
    void set_file(std::filesystem::path path, std::uint64_t size, std::string content_type);
    bool has_body() const { return !body.empty() || shared || shared_later || !file.empty(); }
    void clear_body();
};

bool same_header_name(std::string_view a, std::string_view b);

}  // namespace gw
