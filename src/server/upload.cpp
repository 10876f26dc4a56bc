/*
 * Streams one uploaded file to disk and parses a multipart body as it is read. read_upload_form
 * feeds the body to a MultipartScanner whose callbacks send the first file part to an UploadDrain
 * the caller opens and keep the wanted text fields. The drain stores its first failure instead of
 * throwing: write() then returns false, finish() rethrows it, and an unfinished drain is discarded
 * by its destructor.
 */
#include "server/upload.h"

#include <stdexcept>

#include "common/atomic_file.h"
#include "common/http_error.h"
#include "server/guards.h"
#include "server/multipart_scan.h"
#include "server/validate.h"

namespace gw {

namespace fs = std::filesystem;

UploadDrain::UploadDrain(fs::path dest, std::uint64_t limit, std::string label, Kind kind)
    : dest_(std::move(dest)), limit_(limit), label_(std::move(label)) {
    // A failure to open is stored, not thrown, so it surfaces later at write() or finish().
    if (kind == Kind::kept) {
        try {
            kept_ = std::make_unique<AtomicFile>(dest_);
        } catch (const fs::filesystem_error&) {
            fail_with(std::make_exception_ptr(std::runtime_error("cannot open upload file")));
        }
        return;
    }
    out_.open(dest_, std::ios::binary | std::ios::trunc);
    if (!out_) fail_with(std::make_exception_ptr(std::runtime_error("cannot open upload file")));
}

UploadDrain::~UploadDrain() {
    if (!finished_) discard();
}

void UploadDrain::fail_with(std::exception_ptr error) {
    // Only the first error is kept; the cleanup below runs on every call.
    if (!error_) error_ = std::move(error);
    if (kept_) {
        kept_->discard();  // `dest` is not ours until the commit
        return;
    }
    if (out_.is_open()) out_.close();
    remove_quietly(dest_);
}

bool UploadDrain::write(const char* data, std::size_t size) {
    if (error_ || finished_) return false;
    if (size == 0) return true;
    // Counted before writing: with limit 10, pieces of 6 and 5 make 11, so the second fails and
    // none of it is written.
    total_ += size;
    if (total_ > limit_) {
        fail_with(std::make_exception_ptr(
            HttpError(400, label_ + " too large (max " + limit_mb(limit_) + " MB)")));
        return false;
    }
    bool written = true;
    if (kept_) {
        try {
            kept_->write(data, size);
        } catch (const fs::filesystem_error&) {
            written = false;
        }
    } else {
        written = static_cast<bool>(out_.write(data, static_cast<std::streamsize>(size)));
    }
    if (!written) {
        fail_with(std::make_exception_ptr(std::runtime_error("cannot write upload file")));
        return false;
    }
    return true;
}

std::uint64_t UploadDrain::finish() {
    if (!error_) {
        if (!kept_) out_.close();
        // Closing flushes the spool, so a write error may first show here through fail(); with no
        // error, zero bytes in all fails as empty.
        if (!kept_ && out_.fail())
            fail_with(std::make_exception_ptr(std::runtime_error("cannot write upload file")));
        else if (total_ == 0)
            fail_with(std::make_exception_ptr(HttpError(400, label_ + " is empty")));
    }
    if (error_) std::rethrow_exception(error_);
    finished_ = true;
    return total_;
}

void UploadDrain::commit() {
    // A spool has nothing to commit; a kept file must have passed finish() first.
    if (!kept_ || !finished_) throw std::logic_error("commit of an unfinished upload");
    try {
        kept_->commit();
    } catch (const fs::filesystem_error&) {
        throw std::runtime_error("cannot write upload file");
    }
}

void UploadDrain::discard() {
    finished_ = true;
    if (kept_) {
        kept_->discard();
        return;
    }
    if (out_.is_open()) out_.close();
    remove_quietly(dest_);
}

UploadForm read_upload_form(const Request& req, const std::string& file_field,
                            const std::set<std::string>& wanted_fields,
                            const std::function<UploadDrain*(const std::string&)>& open_file) {
    UploadForm form;
    // A body that is not multipart fails as a missing file field and throws a ValidationError
    // here.
    if (!req.is_multipart_form_data()) {
        Checker check(req);
        check.require_form_file(false, file_field);
        check.check();
    }
    const auto boundary = multipart_boundary(req.header("Content-Type"));
    if (!boundary) throw HttpError(400, "There was an error parsing the body");
    enum class Sink { skip, file, field };
    Sink sink = Sink::skip;
    UploadDrain* drain = nullptr;
    std::string* field = nullptr;
    std::size_t field_bytes = 0;
    bool field_too_long = false;

    MultipartScanner scanner(
        *boundary,
        [&](const PartHeader& part) {
            // Each part starts skipped; only the first file_field part, and first occurrences of
            // wanted fields without a file name, get a sink.
            sink = Sink::skip;
            if (part.name == file_field) {
                if (!form.has_file) {
                    form.has_file = true;
                    form.filename = part.filename;
                    // A null drain leaves the part skipped, but has_file and filename are still
                    // set.
                    drain = open_file(part.filename);
                    if (drain) sink = Sink::file;
                }
            } else if (part.filename.empty() && wanted_fields.contains(part.name) &&
                       !form.fields.contains(part.name)) {
                field = &form.fields[part.name];
                sink = Sink::field;
            }
            return true;
        },
        [&](const char* data, std::size_t n) {
            if (sink == Sink::file) {
                // A failed copy keeps reading, so that the client gets to see the reply.
                if (!drain->write(data, n)) sink = Sink::skip;
            } else if (sink == Sink::field) {
                // field_bytes runs over all wanted fields together, not each one: two fields of
                // 3000 bytes exceed the 4096 cap.
                field_bytes += n;
                if (field_bytes > MAX_FORM_FIELD_BYTES) {
                    field_too_long = true;
                    sink = Sink::skip;
                } else {
                    field->append(data, n);
                }
            }
            return true;
        });
    const bool ok =
        req.read_body([&](const char* data, std::size_t n) { return scanner.feed(data, n); },
                      [&] { return scanner.space(); });
    if (!ok || !scanner.finish()) {
        // Only a broken body discards the drain here; a failed copy stays in the drain for its
        // finish() to throw.
        if (drain) drain->discard();
        throw HttpError(400, "There was an error parsing the body");
    }
    if (field_too_long) throw HttpError(413, "form field too large");
    return form;
}

}  // namespace gw
