#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/frame_hash.h"
#include "platform/spool_file.h"
#include "server/block_writer.h"
#include "server/http_types.h"

namespace gw {

// One file part of an upload form, spooled to a temporary file as it arrived.
struct SpooledPart {
    std::string filename;        // as the client sent it
    std::filesystem::path path;  // the spool file; empty when nothing is kept
    std::uint64_t size = 0;      // bytes that arrived for the part (counted also past the cap)
    bool over_cap = false;       // more than the cap arrived; the spool file is gone
    bool skipped = false;        // refused by name; its bytes were not kept
    std::string create_error;    // the spool file could not be created
    std::string write_error;     // writing it failed part-way; the spool file is gone
    std::optional<ContentHash> content;  // the kept bytes' digest, when asked for and complete
};

struct SpoolLimits {
    std::size_t max_files;         // more file parts stop the reading
    std::uint64_t max_file_bytes;  // a part past this is dropped as it passes it
    std::size_t max_field_bytes;   // more text in the kept fields stops the reading
};

// Prefix of every spool file: the temporary prefix the start-up sweep removes, and a name
// without a frame's extension, so a folder walk never takes a spool file for a frame.
inline constexpr std::string_view SPOOL_PREFIX = ".gwtmp-spool-";

// Streams each file part of a multipart form named `file_field` to its own temporary file in
// `folder`, one after the other, counting and capping while it writes; keeps the first value of
// each text field named in `wanted_fields` (every one when absent) wherever it comes in the form
// and skips the others as they pass. Spool files still owned when the object ends
// are removed, so a request that ends in any way leaves none behind.
// Driven by part headers and data pieces, so that it can be fed without a network.
class MultipartSpool {
  public:
    enum class Stop { none, too_many_files, field_too_large };

    MultipartSpool(std::filesystem::path folder, std::string file_field, SpoolLimits limits,
                   std::function<bool(const std::string& filename)> keep,
                   std::optional<std::set<std::string>> wanted_fields = std::nullopt);
    ~MultipartSpool();
    MultipartSpool(const MultipartSpool&) = delete;
    MultipartSpool& operator=(const MultipartSpool&) = delete;

    // A new part begins; false stops the reading (see stop()).
    bool on_header(const std::string& name, const std::string& filename);
    // A piece of the current part; false stops the reading. A file's piece is written from
    // where it lies after this returns: its bytes must stay put until reuse() names them, or
    // the part ends.
    bool on_data(const char* data, std::size_t size);
    // The bytes from begin to end are about to be written over: a write from them in flight
    // is waited for.
    void reuse(const char* begin, const char* end) { writer_.release(begin, end); }
    // Closes the last part; call once the form has ended.
    void finish();

    // Digests each kept file part while it streams in (SpooledPart::content).
    void hash_files() { hash_ = true; }

    Stop stop() const { return stop_; }
    const std::string& file_field() const { return file_field_; }
    std::vector<SpooledPart>& parts() { return parts_; }
    const std::map<std::string, std::string>& fields() const { return fields_; }
    // The part's spool file is no longer this object's to remove (it has been moved).
    void release(SpooledPart& part) { part.path.clear(); }

  private:
    enum class Sink { skip, file, field };
    void close_file();
    void drop_file(SpooledPart& part);

    std::filesystem::path folder_;
    std::string file_field_;
    SpoolLimits limits_;
    std::function<bool(const std::string&)> keep_;
    std::optional<std::set<std::string>> wanted_fields_;
    std::size_t field_bytes_ = 0;
    std::vector<SpooledPart> parts_;
    std::map<std::string, std::string> fields_;
    platform::SpoolHandle file_;
    BlockWriter writer_;
    Sink sink_ = Sink::skip;
    std::string* field_ = nullptr;
    Stop stop_ = Stop::none;
    bool hash_ = false;
    FrameHasher hasher_;
};

// Reads the request's multipart body into `spool`. Throws a ValidationError when the body is
// not a multipart form, HttpError 400 when it is malformed.
void read_multipart_spool(const Request& req, MultipartSpool& spool);

}  // namespace gw
