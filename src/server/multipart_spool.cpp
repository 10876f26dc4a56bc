/*
 * Turns a multipart upload body into spool files and kept text fields. read_multipart_spool feeds
 * the scanner from the request body, and the scanner calls on_header at each part and on_data with
 * each piece. on_header closes any file still being written and picks a sink for the new part: a
 * fresh spool file, a kept field, or nothing. File pieces are hashed when asked and written from
 * the scanner's own buffer, and reuse makes the scanner wait before overwriting them. finish
 * closes the last file, and the destructor removes every spool file still owned.
 */
#include "server/multipart_spool.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/atomic_file.h"
#include "common/http_error.h"
#include "common/ids.h"
#include "server/multipart_scan.h"
#include "server/validate.h"

namespace gw {

namespace fs = std::filesystem;

MultipartSpool::MultipartSpool(fs::path folder, std::string file_field, SpoolLimits limits,
                               std::function<bool(const std::string&)> keep,
                               std::optional<std::set<std::string>> wanted_fields)
    : folder_(std::move(folder)),
      file_field_(std::move(file_field)),
      limits_(limits),
      keep_(std::move(keep)),
      wanted_fields_(std::move(wanted_fields)) {}

// Ends any write in flight before closing the handle, then removes each spool file whose path
// release or a drop has not cleared.
MultipartSpool::~MultipartSpool() {
    writer_.end();
    platform::close_spool(file_);
    for (auto& part : parts_)
        if (!part.path.empty()) remove_quietly(part.path);
}

// The writer is ended before the handle closes. The cleared path keeps the destructor from
// removing the file again, and the skip sink ignores the part's later pieces.
void MultipartSpool::drop_file(SpooledPart& part) {
    writer_.end();
    platform::close_spool(file_);
    if (!part.path.empty()) remove_quietly(part.path);
    part.path.clear();
    sink_ = Sink::skip;
}

// A writer failure only closes the handle, while a clean write is finished. Either error is
// recorded and the file dropped, and the digest is taken only on success.
void MultipartSpool::close_file() {
    if (file_.fd < 0) return;
    SpooledPart& part = parts_.back();
    std::error_code ec = writer_.end();
    const std::error_code closed =
        ec ? platform::close_spool(file_) : platform::finish_spool(file_);
    if (!ec) ec = closed;
    if (ec) {
        part.write_error = ec.message();
        drop_file(part);
    } else if (hash_) {
        part.content = hasher_.finish();
    }
}

bool MultipartSpool::on_header(const std::string& name, const std::string& filename) {
    if (sink_ == Sink::file) close_file();
    sink_ = Sink::skip;
    field_ = nullptr;
    if (name == file_field_) {
        // With max_files of 3, a fourth file header stops the reading before a part is added.
        if (parts_.size() >= limits_.max_files) {
            stop_ = Stop::too_many_files;
            return false;
        }
        SpooledPart& part = parts_.emplace_back();
        part.filename = filename;
        if (keep_ && !keep_(filename)) {
            part.skipped = true;
            return true;
        }
        // Exclusive creation never reuses a name and never follows a link planted there.
        std::error_code ec;
        // Only a name clash retries, up to 8 names; any other error ends the loop at once.
        for (int attempt = 0; attempt < 8; ++attempt) {
            part.path = folder_ / (std::string(SPOOL_PREFIX) + uuid4_hex().substr(0, 16));
            ec = platform::create_spool_file(part.path, file_);
            if (ec != std::errc::file_exists) break;
        }
        if (ec) {
            part.create_error = ec.message();
            part.path.clear();
            return true;
        }
        hasher_.reset();
        writer_.begin(file_);
        sink_ = Sink::file;
        return true;
    }
    // Only a field's first occurrence in a part without a filename is kept; repeats fall to skip.
    if (filename.empty() && !fields_.contains(name) &&
        (!wanted_fields_ || wanted_fields_->contains(name))) {
        field_ = &fields_[name];
        sink_ = Sink::field;
    }
    return true;
}

bool MultipartSpool::on_data(const char* data, std::size_t size) {
    if (sink_ == Sink::field) {
        // The count is never reset, so the cap covers all kept fields together: with a cap of 10,
        // fields of 6 and 5 bytes stop at the second.
        field_bytes_ += size;
        if (field_bytes_ > limits_.max_field_bytes) {
            stop_ = Stop::field_too_large;
            return false;
        }
        field_->append(data, size);
        return true;
    }
    if (sink_ == Sink::skip) return true;
    SpooledPart& part = parts_.back();
    part.size += size;
    // The piece that crosses the cap is counted, then the skip sink ignores the rest of the part.
    if (part.size > limits_.max_file_bytes) {
        part.over_cap = true;
        drop_file(part);
        return true;
    }
    if (hash_) hasher_.update(data, size);
    // Written from where the piece lies, while the next one arrives.
    if (const auto ec = writer_.wait()) {
        part.write_error = ec.message();
        drop_file(part);
        return true;
    }
    writer_.start(data, size);
    return true;
}

void MultipartSpool::finish() {
    if (sink_ == Sink::file) close_file();
    sink_ = Sink::skip;
}

void read_multipart_spool(const Request& req, MultipartSpool& spool) {
    // Lets the checker report the form's missing file field when the body is not a multipart form.
    if (!req.is_multipart_form_data()) {
        Checker check(req);
        check.require_form_file(false, spool.file_field());
        check.check();
    }
    const auto boundary = multipart_boundary(req.header("Content-Type"));
    if (!boundary) throw HttpError(400, "There was an error parsing the body");
    MultipartScanner scanner(
        *boundary,
        [&](const PartHeader& header) { return spool.on_header(header.name, header.filename); },
        [&](const char* data, std::size_t n) { return spool.on_data(data, n); },
        MultipartScanner::DEFAULT_BUFFER,
        [&](const char* begin, const char* end) { spool.reuse(begin, end); });
    // The body is read straight into the scanner's buffer and written to the disk from there.
    const bool ok =
        req.read_body([&](const char* data, std::size_t n) { return scanner.feed(data, n); },
                      [&] { return scanner.space(); });
    const bool closed = ok && scanner.finish();
    spool.finish();
    // A limit stop returns without a parse error even though the scanner stopped early; the caller
    // reads stop().
    switch (spool.stop()) {
        case MultipartSpool::Stop::too_many_files:
        case MultipartSpool::Stop::field_too_large:
            return;  // the caller words the refusal
        case MultipartSpool::Stop::none:
            break;
    }
    if (!closed) throw HttpError(400, "There was an error parsing the body");
}

}  // namespace gw
