#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "archive/archive.h"
#include "archive/archive_layout.h"
#include "archive/imglib.h"
#include "archive/ingest.h"
#include "common/atomic_file.h"
#include "common/http_error.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "server/multipart_spool.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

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

std::string field(const MultipartSpool& spool, const std::string& name) {
    const auto it = spool.fields().find(name);
    return it == spool.fields().end() ? std::string() : it->second;
}

std::vector<std::string> split_stored(std::string stored) {
    std::replace(stored.begin(), stored.end(), '\\', '/');
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto cut = stored.find('/', start);
        parts.push_back(stored.substr(start, cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    return parts;
}

// One import batch per object folder, session folder and frame type, in order of first
// appearance, over the frames that were filed.
std::vector<Json> import_batches_of(const Json& results, const std::string& created_at) {
    std::vector<Json> batches;
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> index;
    for (const auto& r : results) {
        if (!r.value("ok", false)) continue;
        const auto parts = split_stored(r["stored"].get<std::string>());
        if (parts.size() < 3) continue;
        std::string frame = r["imagetyp"].is_string() ? r["imagetyp"].get<std::string>() : "";
        if (frame.empty()) frame = "light";
        const auto key = std::make_tuple(parts[0], parts[1], frame);
        auto found = index.find(key);
        if (found == index.end()) {
            const Json& object = r["object"];
            const std::string name =
                object["name"].is_string() ? object["name"].get<std::string>() : "";
            Json b = Json::object();
            b["created_at"] = created_at;
            b["slug"] = parts[0];
            b["session"] = parts[1];
            b["frame"] = frame;
            b["object_id"] = object["id"];
            b["object_name"] = name.empty() ? parts[0] : name;
            b["n_files"] = 0;
            b["total_exposure"] = 0.0;
            b["first_obs"] = nullptr;
            found = index.emplace(key, batches.size()).first;
            batches.push_back(std::move(b));
        }
        Json& b = batches[found->second];
        b["n_files"] = b["n_files"].get<long long>() + 1;
        if (r["exposure"].is_number())
            b["total_exposure"] = b["total_exposure"].get<double>() + r["exposure"].get<double>();
        const Json& obs = r["date_obs"];
        if (obs.is_string() && !obs.get<std::string>().empty() &&
            (b["first_obs"].is_null() ||
             obs.get<std::string>() < b["first_obs"].get<std::string>()))
            b["first_obs"] = obs;
    }
    return batches;
}

void api_ingest(Archive& archive, const Request& req, Reply& res) {
    Database& db = archive.db();
    const fs::path folder = archive.folder();
    std::error_code ec;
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
    if (spool.stop() == MultipartSpool::Stop::too_many_files)
        throw HttpError(400, "too many files in one request (max " +
                                 std::to_string(MAX_FILES_PER_REQUEST) +
                                 ") - the client uploads in chunks");
    if (spool.stop() == MultipartSpool::Stop::field_too_large)
        throw HttpError(413, "form field too large");
    if (spool.parts().empty()) {
        Checker check(req);
        check.require_form_file(false, "files");
        check.check();
    }

    const std::string session_text = unicode_trim(field(spool, "session"));
    const std::optional<std::string> session =
        session_name_ok(session_text) ? std::optional(session_text) : std::nullopt;
    const std::string frame = field(spool, "frame");
    const std::string run_id = unicode_trim(field(spool, "run_id"));
    const auto resolver = catalog_resolver(db);

    // Shared hold of the gate: no setup import replaces the archive half-way through.
    const ArchiveUse batch(archive);
    Json results = Json::array();
    for (auto& part : spool.parts()) {
        Upload upload;
        upload.filename = part.filename;
        upload.size = part.over_cap ? MAX_INGEST_BYTES + 1 : part.size;
        upload.spool = part.path;
        upload.spool_create_error = part.create_error;
        upload.spool_write_error = part.write_error;
        upload.content = part.content;
        if (run_id_ok(run_id)) upload.run_id = run_id;
        results.push_back(archive.ingest(batch, folder, *resolver, upload, frame, session));
        if (upload.spool.empty()) spool.release(part);
    }

    const std::string created_at = utc_now_iso();
    for (auto& imported : import_batches_of(results, created_at)) {
        imported["image_dir"] = utf8_of(folder);
        if (run_id_ok(run_id))
            db.merge_import_batch(run_id, imported);
        else
            db.add_import_batch(imported);
    }
    Json reply = Json::object();
    reply["results"] = std::move(results);
    reply_json(res, reply);
}

}  // namespace

void register_ingest_routes(Router& router, AppContext& ctx) {
    Archive* archive = &ctx.archive;
    // Spool files that a crash left in the archive folder.
    sweep_atomic_temps(archive->folder());
    router.post_streamed(
        "/api/images/ingest", MAX_FILES_PER_REQUEST * MAX_INGEST_BYTES,
        [archive](const Request& req, Reply& res) { api_ingest(*archive, req, res); });
    router.post("/api/library/reindex",
                [archive](const Request&, const std::string&) { return archive->reindex(); });
}

}  // namespace gw
