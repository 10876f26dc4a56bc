#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/atomic_file.h"
#include "server/http_types.h"

namespace gw {

// The upload copy (`_drain_upload`): copies one uploaded file into `dest` as its bytes arrive
// from the HTTP layer, so that only one piece of it is in memory at any time. More than `limit`
// bytes fail with 400 "{label} too large (max {mb} MB)", none with 400 "{label} is empty"; on
// any failure (also a dropped connection or a write error) `dest` is removed, so no partial
// file is ever left behind.
//
// A spool (read once, then removed) is written in place. A file that is kept is written under a
// temporary name beside `dest` (the atomic-file convention, swept at start) and appears under
// `dest` only at commit(), flushed to the disk first: a crash never leaves a partial file there.
class UploadDrain {
  public:
    enum class Kind { spool, kept };
    UploadDrain(std::filesystem::path dest, std::uint64_t limit, std::string label,
                Kind kind = Kind::spool);
    ~UploadDrain();
    UploadDrain(const UploadDrain&) = delete;
    UploadDrain& operator=(const UploadDrain&) = delete;

    // Appends one piece; false once the copy has failed (nothing more is written then).
    bool write(const char* data, std::size_t size);
    // Ends the copy and gives the number of bytes written, or throws its failure.
    std::uint64_t finish();
    // A kept file, after finish(): flushes it to the disk and renames it over `dest`; throws on
    // failure (nothing is left under either name then).
    void commit();
    // Abandons the copy: removes `dest` (a spool) or the temporary file (a kept file not yet
    // committed).
    void discard();

  private:
    void fail_with(std::exception_ptr error);

    std::filesystem::path dest_;
    std::uint64_t limit_;
    std::string label_;
    std::ofstream out_;                 // a spool
    std::unique_ptr<AtomicFile> kept_;  // a kept file
    std::uint64_t total_ = 0;
    std::exception_ptr error_;
    bool finished_ = false;
};

// What a multipart upload form held besides the file: the text fields the route reads (first
// value of each name) and whether the file part arrived, with the client's file name.
struct UploadForm {
    std::map<std::string, std::string> fields;
    bool has_file = false;
    std::string filename;
};

// Text fields of an upload form are short numbers: together they may hold this many bytes.
constexpr std::size_t MAX_FORM_FIELD_BYTES = 4 * 1024;

// Reads a multipart form from the request body as it arrives. The first part named `file_field`
// is handed to `open_file(filename)`, which gives the drain to copy it into, or nullptr to skip
// its bytes; of the text fields only those named in `wanted_fields` are kept, the others skipped.
// Throws a ValidationError when the body is not a multipart form, HttpError 400 when the form is
// malformed and 413 when the wanted fields hold more than MAX_FORM_FIELD_BYTES.
UploadForm read_upload_form(const Request& req, const std::string& file_field,
                            const std::set<std::string>& wanted_fields,
                            const std::function<UploadDrain*(const std::string&)>& open_file);

}  // namespace gw
