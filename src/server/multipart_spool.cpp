#include "server/multipart_spool.h"

#include <cerrno>
#include <system_error>

#include "common/http_error.h"
#include "common/ids.h"
#include "server/http_server.h"
#include "server/multipart_scan.h"
#include "server/validate.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) {
    return std::generic_category().message(err ? err : EIO);
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// httplib 0.11 chooses between its own form parser and the raw body by the request's
// Content-Type, whichever form of the reader is called. While this lives the request says
// application/octet-stream, so the reader hands on the raw body; its own header comes back after.
// (The request object is httplib's own, not a const one, so it may be changed here.)
class RawBodyView {
  public:
    explicit RawBodyView(const httplib::Request& req)
        : req_(const_cast<httplib::Request&>(req)), type_(req.get_header_value("Content-Type")) {
        req_.headers.erase("Content-Type");
        req_.headers.emplace("Content-Type", "application/octet-stream");
    }
    ~RawBodyView() {
        req_.headers.erase("Content-Type");
        req_.headers.emplace("Content-Type", type_);
    }
    RawBodyView(const RawBodyView&) = delete;
    RawBodyView& operator=(const RawBodyView&) = delete;

  private:
    httplib::Request& req_;
    std::string type_;
};

}  // namespace

MultipartSpool::MultipartSpool(fs::path folder, std::string file_field, SpoolLimits limits,
                               std::function<bool(const std::string&)> keep)
    : folder_(std::move(folder)),
      file_field_(std::move(file_field)),
      limits_(limits),
      keep_(std::move(keep)) {}

MultipartSpool::~MultipartSpool() {
    if (file_) std::fclose(file_);
    for (auto& part : parts_)
        if (!part.path.empty()) remove_quietly(part.path);
}

void MultipartSpool::drop_file(SpooledPart& part) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!part.path.empty()) remove_quietly(part.path);
    part.path.clear();
    sink_ = Sink::skip;
}

void MultipartSpool::close_file() {
    if (!file_) return;
    SpooledPart& part = parts_.back();
    errno = 0;
    const bool flushed = std::fflush(file_) == 0;
    const int err = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        part.write_error = errno_text(flushed ? errno : err);
        drop_file(part);
    }
}

bool MultipartSpool::on_header(const std::string& name, const std::string& filename) {
    if (sink_ == Sink::file) close_file();
    sink_ = Sink::skip;
    field_ = nullptr;
    if (name == file_field_) {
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
        for (int attempt = 0; attempt < 8 && !file_; ++attempt) {
            part.path = folder_ / (std::string(SPOOL_PREFIX) + uuid4_hex().substr(0, 16));
            errno = 0;
            file_ = std::fopen(part.path.string().c_str(), "wbx");
            if (!file_ && errno != EEXIST) break;
        }
        if (!file_) {
            part.create_error = errno_text(errno);
            part.path.clear();
            return true;
        }
        // The scanner hands on runs of about a megabyte: they go to the disk as they are.
        std::setvbuf(file_, nullptr, _IONBF, 0);
        sink_ = Sink::file;
        return true;
    }
    if (filename.empty() && !fields_.contains(name)) {
        field_ = &fields_[name];
        sink_ = Sink::field;
    }
    return true;
}

bool MultipartSpool::on_data(const char* data, std::size_t size) {
    if (sink_ == Sink::field) {
        if (field_->size() + size > limits_.max_field_bytes) {
            stop_ = Stop::field_too_large;
            return false;
        }
        field_->append(data, size);
        return true;
    }
    if (sink_ == Sink::skip) return true;
    SpooledPart& part = parts_.back();
    part.size += size;
    if (part.size > limits_.max_file_bytes) {
        part.over_cap = true;
        drop_file(part);
        return true;
    }
    if (size && std::fwrite(data, 1, size, file_) != size) {
        part.write_error = errno_text(errno);
        drop_file(part);
    }
    return true;
}

void MultipartSpool::finish() {
    if (sink_ == Sink::file) close_file();
    sink_ = Sink::skip;
}

void read_multipart_spool(const httplib::Request& req, const httplib::ContentReader& reader,
                          MultipartSpool& spool) {
    if (!req.is_multipart_form_data()) {
        Checker check(req);
        check.require_form_file(false, spool.file_field());
        check.check();
    }
    const auto boundary = multipart_boundary(req.get_header_value("Content-Type"));
    if (!boundary) throw HttpError(400, "There was an error parsing the body");
    MultipartScanner scanner(
        *boundary,
        [&](const PartHeader& header) { return spool.on_header(header.name, header.filename); },
        [&](const char* data, std::size_t n) { return spool.on_data(data, n); });
    // The raw body, not httplib's form parser: it hands on a few KiB at a time and copies them
    // more than once, where the scanner searches a megabyte at a time.
    bool ok = true;
    if (HttpServer::body_pending()) {
        const RawBodyView raw(req);
        ok = reader([&](const char* data, std::size_t n) { return scanner.feed(data, n); });
    }
    if (ok) HttpServer::mark_body_consumed();
    const bool closed = ok && scanner.finish();
    spool.finish();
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
