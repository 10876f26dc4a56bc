#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/horizon.h"
#include "backup/setup_json.h"
#include "common/atomic_file.h"
#include "common/http_error.h"
#include "common/ids.h"
#include "common/pano_picture.h"
#include "common/safe_paths.h"
#include "common/utf8_path.h"
#include "server/app_config.h"
#include "server/app_context.h"
#include "server/routes.h"
#include "server/static_files.h"
#include "server/upload.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t IMAGE_LIMIT = 62914560;  // 60 MiB per image
// Declared size of a whole upload request: the image, its form fields and framing.
constexpr std::uint64_t MAX_PANORAMA_REQUEST = 67108864;
// A panorama update carries its painted strokes and two profiles of 720 altitudes.
constexpr std::uint64_t MAX_PANORAMA_BODY = 8 * 1048576;

// A client file name split into stem and lower-cased extension: the final component (after the
// last slash or backslash) at its last dot, when that dot is neither its first nor last character.
struct ClientName {
    std::string stem;
    std::string ext;
};

ClientName split_client_name(const std::string& filename) {
    const auto cut = filename.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? filename : filename.substr(cut + 1);
    std::string ext = name_extension(base);
    return {ext.empty() ? base : base.substr(0, base.size() - ext.size() - 1), ext};
}

bool accepted(const std::string& ext) {
    return is_pano_picture_ext(ext);
}

[[noreturn]] void not_found() {
    throw HttpError(404, "Not Found");
}
[[noreturn]] void wrong_type() {
    throw HttpError(400, "Use JPG, PNG or WebP");
}

Panorama pano_or_404(Database& db, const std::string& pid) {
    if (!safe_token(pid)) not_found();
    auto record = db.get_panorama(pid);
    if (!record) not_found();
    return *record;
}

void check_profile(const std::optional<Json>& values, const std::string& label) {
    if (!values) return;
    if (!values->is_array() ||
        (!values->empty() && values->size() != static_cast<size_t>(PROFILE_BINS)))
        throw HttpError(
            400, label + " must be empty or exactly " + std::to_string(PROFILE_BINS) + " values");
    for (const auto& v : *values)
        if (!v.is_number() || !std::isfinite(v.get<double>()))
            throw HttpError(400, label + " must contain only finite numbers");
}

// Uploads are written under a temporary name and renamed once complete and on the disk
// (UploadDrain::Kind::kept), so that a crash never leaves a partial picture under a panorama's
// name. Earlier releases named their temporaries ".{id}.{hex}.upload.tmp"; a crash of one of
// them may have left some.
constexpr std::string_view UPLOAD_TEMP_SUFFIX = ".upload.tmp";

bool is_upload_temp(const std::string& name) {
    return name.size() > UPLOAD_TEMP_SUFFIX.size() + 1 && name.front() == '.' &&
           name.ends_with(UPLOAD_TEMP_SUFFIX);
}

// The panorama records and the folder of their pictures.
struct Panoramas {
    Panoramas(Database& db_, fs::path dir_) : db(db_), dir(std::move(dir_)) {}
    Database& db;
    const fs::path dir;
    // Held while a picture replacement renames its file and records it, and while a delete
    // removes the record and its file: each sees the other's work whole, so no picture outlives
    // its record.
    std::mutex files;
};

// Removes the upload temporaries that a run killed mid-upload left behind.
void sweep_upload_temps(const fs::path& dir) {
    sweep_atomic_temps(dir);
    std::error_code ec;
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (is_upload_temp(utf8_of(entry.path().filename()))) stale.push_back(entry.path());
    for (const auto& p : stale) remove_quietly(p);
}

void api_upload_pano(Panoramas& p, const Request& req, Reply& res) {
    Database& db = p.db;
    std::unique_ptr<UploadDrain> drain;
    std::string pid;
    std::string file_name;
    const UploadForm form = read_upload_form(req, "file", {}, [&](const std::string& filename) {
        const ClientName name = split_client_name(filename);
        if (!accepted(name.ext)) return static_cast<UploadDrain*>(nullptr);
        pid = new_id();
        file_name = pid + "." + name.ext;
        drain = std::make_unique<UploadDrain>(p.dir / file_name, IMAGE_LIMIT, "Image",
                                              UploadDrain::Kind::kept);
        return drain.get();
    });
    Checker check(req);
    check.require_form_file(form.has_file, "file");
    check.check();
    if (!drain) wrong_type();
    drain->finish();
    drain->commit();
    const std::string stem = split_client_name(form.filename).stem;
    try {
        db.add_panorama(pid, stem.empty() ? "Panorama" : stem, file_name);
        db.update_panorama(pid, Json{{"active", false}});
    } catch (...) {
        remove_quietly(p.dir / file_name);
        throw;
    }
    reply_json(res, Json{{"id", pid}});
}

std::optional<fs::path> recorded_file(const Panoramas& p, const Panorama& record) {
    return safe_join(p.dir, record.file);
}

// The image that the record names, or the first file pid.* in the folder (then recorded).
fs::path pano_image(Panoramas& p, const std::string& pid, const Panorama& record) {
    const fs::path& dir = p.dir;
    const auto file = recorded_file(p, record);
    if (!file) not_found();
    std::error_code ec;
    if (fs::exists(*file, ec)) return *file;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = utf8_of(entry.path().filename());
        if (name.starts_with(pid + ".") && pano_picture_type(name)) names.push_back(name);
    }
    if (names.empty()) not_found();
    std::sort(names.begin(), names.end());
    p.db.update_panorama(pid, Json{{"file", names.front()}});
    return dir / names.front();
}

void api_pano_image(Panoramas& p, const Request& req, Reply& res) {
    const std::string pid = Checker(req).path_text(1);
    const Panorama record = pano_or_404(p.db, pid);
    const fs::path file = pano_image(p, pid, record);
    // Only pictures, under an image type the browser may not second-guess: a file of any other
    // type (a restored "x.html") would run as a page of this origin.
    const auto type = pano_picture_type(utf8_of(file.filename()));
    if (!type) not_found();
    reply_file(res, file, *type);
    res.set_header("X-Content-Type-Options", "nosniff");
}

void api_pano_replace_image(Panoramas& p, const Request& req, Reply& res) {
    Database& db = p.db;
    const std::string pid = Checker(req).path_text(1);
    pano_or_404(db, pid);
    std::unique_ptr<UploadDrain> drain;
    std::string new_name;
    const UploadForm form =
        read_upload_form(req, "file", {"az_offset", "fov"}, [&](const std::string& filename) {
            const ClientName name = split_client_name(filename);
            if (!accepted(name.ext)) return static_cast<UploadDrain*>(nullptr);
            new_name = pid + "." + name.ext;
            drain = std::make_unique<UploadDrain>(p.dir / new_name, IMAGE_LIMIT, "Image",
                                                  UploadDrain::Kind::kept);
            return drain.get();
        });
    Checker check(req);
    check.require_form_file(form.has_file, "file");
    auto field = [&](const char* name) {
        auto it = form.fields.find(name);
        return it == form.fields.end() ? std::optional<std::string>() : it->second;
    };
    const auto az_offset = check.form_number(field("az_offset"), "az_offset");
    const auto fov = check.form_number(field("fov"), "fov");
    check.check();
    if (!drain) wrong_type();

    const fs::path target = p.dir / new_name;
    std::lock_guard<std::mutex> hold(p.files);
    drain->finish();
    // The panorama may have been deleted while its new picture arrived.
    const auto current = db.get_panorama(pid);
    if (!current) not_found();
    drain->commit();
    const auto old = recorded_file(p, *current);
    std::error_code ec;
    if (old && fs::exists(*old, ec) &&
        fs::weakly_canonical(*old, ec) != fs::weakly_canonical(target, ec))
        remove_quietly(*old);
    Json fields = {{"file", new_name},
                   {"strokes", Json::array()},
                   {"profile", Json::array()},
                   {"profile_top", Json::array()},
                   {"paint_mode", "obstacle"}};
    if (az_offset) fields["az_offset"] = *az_offset;
    if (fov) fields["fov"] = *fov;
    db.update_panorama(pid, fields);
    // A delete that ran while the picture arrived has removed the record (and perhaps the old
    // file): the new picture must not stay behind without it.
    if (!db.get_panorama(pid)) {
        remove_quietly(target);
        not_found();
    }
    reply_json(res, ok_reply());
}

Json api_update_pano(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const std::string pid = check.path_text(1);
    const Json b = check.body_object(body);
    Json fields = Json::object();
    auto keep = [&](const char* name, auto value) {
        if (value) fields[name] = *value;
    };
    keep("name", check.text(b, "name"));
    keep("az_offset", check.number(b, "az_offset"));
    keep("alt_bottom", check.number(b, "alt_bottom"));
    keep("alt_top", check.number(b, "alt_top"));
    keep("fov", check.number(b, "fov"));
    keep("strokes", check.array(b, "strokes"));
    const auto profile = check.array(b, "profile");
    keep("profile", profile);
    const auto profile_top = check.array(b, "profile_top");
    keep("profile_top", profile_top);
    const auto active = check.boolean(b, "active");
    keep("active", active);
    const auto paint_mode = check.text(b, "paint_mode");
    keep("paint_mode", paint_mode);
    check.check();

    pano_or_404(db, pid);
    if (paint_mode && *paint_mode != "obstacle" && *paint_mode != "sky")
        throw HttpError(400, "paint_mode must be 'obstacle' or 'sky'");
    check_profile(profile, "profile");
    check_profile(profile_top, "profile_top");
    if (!fields.empty()) db.update_panorama(pid, fields);
    if (active) db.set_setting("active_pano_id", *active ? Json(pid) : Json());
    return ok_reply();
}

Json api_delete_pano(Panoramas& p, const Request& req) {
    Database& db = p.db;
    const std::string pid = Checker(req).path_text(1);
    std::lock_guard<std::mutex> hold(p.files);
    if (safe_token(pid)) {
        if (auto record = db.get_panorama(pid)) {
            const auto file = recorded_file(p, *record);
            std::error_code ec;
            if (file && fs::exists(*file, ec)) remove_quietly(*file);
        }
    }
    db.delete_panorama(pid);
    return ok_reply();
}

}  // namespace

// Panorama ids are matched across slashes so that any malformed id meets the safe-token check
// and is answered "Not Found".
void register_panorama_routes(Router& router, AppContext& ctx) {
    Database* d = &ctx.db;
    auto p = std::make_shared<Panoramas>(ctx.db, ctx.config.panorama_dir);
    sweep_upload_temps(p->dir);
    router.post_streamed("/api/panorama", MAX_PANORAMA_REQUEST,
                         [p](const Request& req, Reply& res) { api_upload_pano(*p, req, res); });
    router.get("/api/panoramas", [d](const Request&) { return Json(d->panoramas()); });
    router.get_raw("/api/panorama/(.+)/image",
                   [p](const Request& req, Reply& res) { api_pano_image(*p, req, res); });
    router.post_streamed(
        "/api/panorama/(.+)/image", NO_DECLARED_LIMIT,
        [p](const Request& req, Reply& res) { api_pano_replace_image(*p, req, res); });
    router.put(
        "/api/panorama/(.+)",
        [d](const Request& req, const std::string& body) { return api_update_pano(*d, req, body); },
        MAX_PANORAMA_BODY);
    router.del("/api/panorama/(.+)",
               [p](const Request& req, const std::string&) { return api_delete_pano(*p, req); });
}

}  // namespace gw
