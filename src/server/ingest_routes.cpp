/*
 * Takes multipart uploads of frame files into the archive. Each file part is spooled to disk in
 * the archive folder as it arrives. The form's text fields are checked only once the whole form
 * has been read. Then each spooled part is ingested under a shared hold of the archive, and the
 * reply holds one JSON result per file. Registration also sweeps spool files left in the archive
 * folder and adds the library reindex route.
 */
#include <filesystem>
#include <optional>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_layout.h"
#include "archive/imglib.h"
#include "archive/ingest.h"
#include "common/atomic_file.h"
#include "common/http_error.h"
#include "common/json_values.h"
#include "common/text.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "server/multipart_spool.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// Past this many file parts the spool stops, and the request fails with 400.
constexpr std::size_t MAX_FILES_PER_REQUEST = 24;
// The text fields kept are a frame type, a session name and a run id; together they are short.
constexpr std::size_t MAX_FIELD_BYTES = 4 * 1024;

// ^[A-Za-z0-9][A-Za-z0-9 _-]{0,39}$
bool session_name_ok(const std::string& s) {
    if (s.empty() || s.size() > 40 || !ascii_alnum(s[0])) return false;
    for (char c : s)
        if (!ascii_alnum(c) && c != ' ' && c != '_' && c != '-') return false;
    return true;
}

// ^[A-Za-z0-9-]{8,64}$
bool run_id_ok(const std::string& s) {
    if (s.size() < 8 || s.size() > 64) return false;
    for (char c : s)
        if (!ascii_alnum(c) && c != '-') return false;
    return true;
}

// A missing field reads as empty text, which the callers then trim and validate.
std::string field(const MultipartSpool& spool, const std::string& name) {
    const auto it = spool.fields().find(name);
    return it == spool.fields().end() ? std::string() : it->second;
}

// A failed result carries only file, ok and error; the object and metadata keys are written only
// for successes.
Json result_json(const IngestResult& r) {
    Json out = Json::object();
    out["file"] = r.file;
    out["ok"] = r.ok;
    if (!r.ok) {
        out["error"] = r.error;
        return out;
    }
    Json object = Json::object();
    object["id"] = opt_json(r.object_id);
    object["name"] = r.object_name;
    object["designation"] = r.designation;
    out["object"] = std::move(object);
    out["exposure"] = opt_json(r.exposure);
    out["date_obs"] = opt_json(r.date_obs);
    out["filter"] = opt_json(r.filter);
    out["telescope"] = opt_json(r.telescope);
    out["imagetyp"] = r.imagetyp;
    out["stored"] = r.stored;
    return out;
}

void api_ingest(Archive& archive, const Request& req, Reply& res) {
    Database& db = archive.db();
    const fs::path folder = archive.folder();
    std::error_code ec;
    // Creation errors go to ec instead of throwing; the is_directory test also catches a path that
    // exists as a plain file.
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
        throw HttpError(500, "Cannot create archive folder " + utf8_of(folder) + ": " +
                                 (ec ? ec.message() : "not a folder"));

    // Every file part goes to a spool file as it arrives; the form's text fields may come
    // after the files, so nothing is filed before the form has ended.
    MultipartSpool spool(folder, "files",
                         {MAX_FILES_PER_REQUEST, MAX_INGEST_BYTES, MAX_FIELD_BYTES},
                         is_fits_upload_name, std::set<std::string>{"frame", "session", "run_id"});
    spool.hash_files();
    read_multipart_spool(req, spool);
    // Spool stops are checked before anything is ingested, so an over-long form files nothing.
    if (spool.stop() == MultipartSpool::Stop::too_many_files)
        throw HttpError(400, "too many files in one request (max " +
                                 std::to_string(MAX_FILES_PER_REQUEST) +
                                 ") - the client uploads in chunks");
    if (spool.stop() == MultipartSpool::Stop::field_too_large)
        throw HttpError(413, "form field too large");
    // With no file part at all, the Checker reports the missing files field in its usual error
    // form.
    if (spool.parts().empty()) {
        Checker check(req);
        check.require_form_file(false, "files");
        check.check();
    }

    // An invalid session name becomes no session rather than an error; a malformed run_id is
    // likewise dropped below.
    const std::string session_text = unicode_trim(field(spool, "session"));
    const std::optional<std::string> session =
        session_name_ok(session_text) ? std::optional(session_text) : std::nullopt;
    const std::string frame = field(spool, "frame");
    const std::string run_id = unicode_trim(field(spool, "run_id"));
    const auto resolver = catalog_resolver(db);

    // Shared hold of the gate: no setup import replaces the archive half-way through.
    const ArchiveUse batch(archive);
    std::vector<IngestResult> results;
    for (auto& part : spool.parts()) {
        Upload upload;
        upload.filename = part.filename;
        // A part over the cap is passed on as one byte above MAX_INGEST_BYTES, so ingest sees it
        // as too large without knowing its real size.
        upload.size = part.over_cap ? MAX_INGEST_BYTES + 1 : part.size;
        upload.spool = part.path;
        upload.spool_create_error = part.create_error;
        upload.spool_write_error = part.write_error;
        upload.content = part.content;
        if (run_id_ok(run_id)) upload.run_id = run_id;
        results.push_back(archive.ingest(batch, folder, *resolver, upload, frame, session));
        // When ingest leaves upload.spool empty, it has taken over the spool file, so the spool
        // gives up its hold on that part.
        if (upload.spool.empty()) spool.release(part);
    }

    // The whole batch is recorded once, after all files, with the run id only when it passes
    // run_id_ok.
    archive.record_imports(results, folder,
                           run_id_ok(run_id) ? std::optional(run_id) : std::nullopt);
    Json replies = Json::array();
    for (const IngestResult& r : results) replies.push_back(result_json(r));
    Json reply = Json::object();
    reply["results"] = std::move(replies);
    reply_json(res, reply);
}

}  // namespace

void register_ingest_routes(Router& router, AppContext& ctx) {
    Archive* archive = &ctx.archive;
    // Spool files that a crash left in the archive folder.
    sweep_atomic_temps(archive->folder());
    // The declared-size limit allows a full request: MAX_FILES_PER_REQUEST files at
    // MAX_INGEST_BYTES each.
    router.post_streamed(
        "/api/images/ingest", MAX_FILES_PER_REQUEST * MAX_INGEST_BYTES,
        [archive](const Request& req, Reply& res) { api_ingest(*archive, req, res); });
    router.post("/api/library/reindex",
                [archive](const Request&, const std::string&) { return archive->reindex(); });
}

}  // namespace gw
