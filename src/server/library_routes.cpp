// The image library: listing, import history, renaming unresolved objects, export, previews and
// opening archive folders in the file manager.
#include "server/library_routes.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "archive/archive.h"
#include "archive/archive_layout.h"
#include "archive/fits_header.h"
#include "archive/fits_preview.h"
#include "archive/imglib.h"
#include "archive/imglib_payload.h"
#include "archive/record_fields.h"
#include "common/http_error.h"
#include "common/json_values.h"
#include "common/numfmt.h"
#include "common/safe_paths.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/base/regular_file.h"
#include "platform/folder_open.h"
#include "server/app_config.h"
#include "server/library_listing.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"
#include "store/image_table.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// Previews are served as unchanging and cacheable for a week (604800 seconds).
constexpr const char* PREVIEW_CACHE = "public, max-age=604800, immutable";

// Object types the library edit accepts, in this order.
constexpr std::array<std::string_view, 8> LIBRARY_TYPES{
    "galaxy",    "globular",          "open_cluster", "nebula",
    "planetary", "supernova_remnant", "star_cloud",   "asterism"};

// Columns of the CSV export, in this order.
constexpr std::array<const char*, 14> CSV_COLUMNS{
    "id",      "file",     "orig_name", "object_id", "object_name", "otype",    "ra_hours",
    "dec_deg", "exposure", "date_obs",  "filter",    "telescope",   "imagetyp", "ingested_at"};

// The configured opener, else the desktop's file manager.
std::optional<std::string> open_with_desktop(const FolderOpener& opener, const fs::path& folder) {
    // A configured opener takes precedence; either one returns an error text, or nothing on
    // success.
    return opener ? opener(folder) : platform::open_folder(folder);
}

// ---- Library edit ----

Json api_library_edit(Archive& archive, const Request& req, const std::string& body) {
    Database& db = archive.db();
    Checker check(req);
    const Json b = check.body_object(body);
    const auto name_in = check.text(b, "name", true);
    const auto new_name_in = check.text(b, "new_name");
    const auto otype_in = check.text(b, "otype");
    check.check();

    // An absent or empty new_name keeps the old name, so a request may change only the type.
    const std::string name = unicode_trim(*name_in);
    if (name.empty()) throw HttpError(400, "name required");
    std::string new_name = new_name_in ? unicode_trim(*new_name_in) : std::string();
    if (new_name.empty()) new_name = name;
    // The new name is repaired to valid UTF-8 and cut to MAX_NAME_CHARS before it becomes the
    // slug.
    new_name = cut_chars(repair_utf8(new_name), MAX_NAME_CHARS);
    std::optional<std::string> otype;
    // An empty otype counts as none; any other value must equal one of LIBRARY_TYPES exactly, case
    // included.
    if (otype_in && !otype_in->empty()) {
        if (std::find(LIBRARY_TYPES.begin(), LIBRARY_TYPES.end(), *otype_in) == LIBRARY_TYPES.end())
            throw HttpError(400, "unknown type: " + *otype_in);
        otype = *otype_in;
    }

    // The rename runs inside move_unresolved, and its outcome maps to 404, the folder-move 500 or
    // success.
    const EditOutcome outcome = archive.move_unresolved(
        name, new_name, [&] { db.rename_images(name, new_name, otype, obj_slug(new_name)); });
    if (outcome == EditOutcome::not_found) throw HttpError(404, "Object not found in library");
    if (outcome == EditOutcome::not_moved) throw archive_not_moved_error();
    return Json{{"ok", true}, {"name", new_name}, {"otype", otype ? Json(*otype) : Json(nullptr)}};
}

// ---- Import history ----

Json import_batch_json(const ImportBatch& b) {
    Json out = Json::object();
    out["id"] = b.id;
    out["created_at"] = b.created_at;
    out["object_id"] = opt_json(b.object_id);
    out["object_name"] = b.object_name;
    out["slug"] = b.slug;
    out["session"] = b.session;
    out["frame"] = b.frame;
    out["n_files"] = b.n_files;
    out["total_exposure"] = b.total_exposure;
    out["first_obs"] = opt_json(b.first_obs);
    out["image_dir"] = b.image_dir;
    out["run_id"] = opt_json(b.run_id);
    return out;
}

// One entry per import batch, in the order the database returns them.
Json api_imports(Database& db) {
    Json out = Json::array();
    for (const ImportBatch& b : db.import_batches()) out.push_back(import_batch_json(b));
    return out;
}

// ---- Export ----

// Whether a spreadsheet would read a text cell as a formula: one beginning with =, +, -, @, a
// tab or a carriage return. Such cells get a leading single quote, so that a frame's name or
// header text never runs as a formula when the export is opened.
bool formula_like(std::string_view text) {
    // Only the first byte is checked; e.g. the text -12 is written as '-12, while numeric cells
    // never come here.
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// Null is an empty field; text is quoted only when it holds a comma, a quote or a line break.
// Numbers are written as they are (a negative declination stays a number).
void csv_field(std::string& out, const ImageTable& table, const Cell& cell) {
    // Large enough for any long long that to_chars writes (at most 20 characters).
    char buf[32];
    std::string_view text;
    std::string owned;  // text made here
    switch (cell.kind) {
        case Cell::Kind::null:
            return;
        case Cell::Kind::integer:
            // Integers never need quoting, so they return before the quoting step.
            out.append(buf, std::to_chars(buf, buf + sizeof buf, cell.integer).ptr);
            return;
        case Cell::Kind::real:
            owned = shortest_text(cell.real);
            text = owned;
            break;
        case Cell::Kind::text:
            // The quote prefix is added before the comma test, so the text =a,b is written as
            // "'=a,b" with both protections.
            text = table.text_of(cell);
            if (formula_like(text)) {
                owned = "'" + std::string(text);
                text = owned;
            }
            break;
    }
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    // Inner quotes are doubled: the text say "hi" is written as "say ""hi""".
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string library_csv(Database& db) {
    // The stepped snapshot gives one consistent change state without holding the database lock for
    // the whole reading.
    const ImageTable table = read_library_snapshot(db).images;
    // Column positions are looked up once; a column the table lacks stays npos, and its cells are
    // left empty.
    std::array<std::size_t, CSV_COLUMNS.size()> where{};
    for (std::size_t i = 0; i < CSV_COLUMNS.size(); ++i) where[i] = table.column(CSV_COLUMNS[i]);

    // Starts with the UTF-8 byte order mark, which lets spreadsheet programs detect the encoding.
    std::string out = "\xEF\xBB\xBF";
    // A capacity estimate: the table's text bytes plus about 96 bytes per row for numbers and
    // separators.
    out.reserve(table.text.size() + table.rows() * 96 + 256);
    for (std::size_t i = 0; i < CSV_COLUMNS.size(); ++i) {
        if (i) out += ',';
        out += CSV_COLUMNS[i];
    }
    // Rows end in CRLF, the line ending CSV commonly uses.
    out += "\r\n";
    for (std::size_t row = 0; row < table.rows(); ++row) {
        for (std::size_t i = 0; i < CSV_COLUMNS.size(); ++i) {
            if (i) out += ',';
            if (where[i] != ImageTable::npos) csv_field(out, table, table.at(row, where[i]));
        }
        out += "\r\n";
    }
    return out;
}

void api_library_export(Database& db, const Request& req, Reply& res) {
    Checker check(req);
    // format defaults to json; any value other than csv or json is a 400.
    const std::string format = check.query_text("format").value_or("json");
    check.check();
    if (format == "csv") {
        res.set_header("Content-Disposition", "attachment; filename=\"gloamwick-library.csv\"");
        res.set_text(library_csv(db), "text/csv; charset=utf-8");
    } else if (format == "json") {
        res.set_header("Content-Disposition", "attachment; filename=\"gloamwick-library.json\"");
        // The JSON download uses the download payload style and is built fresh, not taken from the
        // shared listing.
        res.set_text(library_snapshot_text(read_library_snapshot(db), PayloadStyle::download),
                     "application/json");
    } else {
        throw HttpError(400, "format must be csv or json");
    }
}

// ---- Preview ----

constexpr long long MIN_PREVIEW_PX = 64;
constexpr long long MAX_PREVIEW_PX = 2048;

// The file of an image record, or 404 with the reason.
fs::path image_file(Archive& archive, long long img_id) {
    // A record whose file field is not a string, or whose path safe_join rejects, is reported as
    // missing on disk.
    const auto rec = archive.db().image(img_id);
    if (!rec) throw HttpError(404, "image not found");
    const Json& file = (*rec)["file"];
    const auto path = file.is_string() ? safe_join(archive.folder(), file.get<std::string>())
                                       : std::optional<fs::path>();
    std::error_code ec;
    // Errors from the file test go to ec, so an unreadable path becomes a 404 instead of an
    // exception.
    if (!path || !fs::is_regular_file(*path, ec)) throw HttpError(404, "file missing on disk");
    return *path;
}

// Names must match exactly; auto maps to auto_stretch.
Stretch stretch_of(const std::string& name) {
    if (name == "linear") return Stretch::linear;
    if (name == "auto") return Stretch::auto_stretch;
    if (name == "asinh") return Stretch::asinh;
    throw HttpError(400, "stretch must be linear, auto or asinh");
}

void api_image_preview(Archive& archive, const Request& req, Reply& res) {
    Checker check(req);
    const auto img_id = check.path_int(1, "img_id");
    const auto size = check.query_int("size");
    const auto stretch_name = check.query_text("stretch");
    check.check();
    // size is optional, but when given it must lie in 64..2048 inclusive; when absent,
    // PREVIEW_MAX_PX is used.
    if (size && (*size < MIN_PREVIEW_PX || *size > MAX_PREVIEW_PX))
        throw HttpError(400, "size must be between " + std::to_string(MIN_PREVIEW_PX) + " and " +
                                 std::to_string(MAX_PREVIEW_PX));
    // Without a stretch parameter the preview is linear.
    const Stretch stretch = stretch_name ? stretch_of(*stretch_name) : Stretch::linear;
    std::ifstream in(image_file(archive, *img_id), std::ios::binary);
    if (!in) throw HttpError(500, "cannot read archive file");
    std::optional<std::string> png;
    // Read errors that arrive as system_error become 500; a file that reads but has no image HDU
    // gives no PNG and a 404.
    try {
        png = preview_png_file(in, static_cast<int>(size.value_or(PREVIEW_MAX_PX)), stretch);
    } catch (const std::system_error&) {
        throw HttpError(500, "cannot read archive file");
    }
    if (!png) throw HttpError(404, "not an image HDU");
    res.set_header("Cache-Control", PREVIEW_CACHE);
    res.set_text(*png, "image/png");
}

// The frame's header as the ingest reads it: every keyword with its value, in file order.
Json api_image_header(Archive& archive, const Request& req) {
    Checker check(req);
    const auto img_id = check.path_int(1, "img_id");
    check.check();
    std::string head;
    // A true return from read_regular_head is treated as failure; only the first HEADER_READ bytes
    // of the file are read.
    if (platform::read_regular_head(image_file(archive, *img_id), HEADER_READ, head))
        throw HttpError(500, "cannot read archive file");
    Json header = read_fits_header(head);
    // An empty parse result is taken to mean the bytes are not FITS.
    if (header.empty()) throw HttpError(404, "not a FITS file");
    return Json{{"id", *img_id}, {"header", std::move(header)}};
}

// ---- Open folder ----

bool inside(const fs::path& base, const fs::path& p) {
    // A component-wise prefix test: each element of base must equal the element of p at the same
    // place, so /arc/x is inside /arc but /archive is not; p equal to base counts as inside.
    auto b = base.begin();
    auto q = p.begin();
    for (; b != base.end(); ++b, ++q) {
        if (q == p.end() || *q != *b) return false;
    }
    return true;
}

Json api_open_folder(Archive& archive, const FolderOpener& opener, const Request& req,
                     const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    const auto rel_in = check.text(b, "rel", true);
    check.check();

    std::string rel = unicode_trim(*rel_in);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const auto first = rel.find_first_not_of('/');
    rel = first == std::string::npos ? std::string()
                                     : rel.substr(first, rel.find_last_not_of('/') - first + 1);
    bool dotdot = false;
    // Every slash-separated segment is scanned, the last one included, and any segment that is
    // exactly .. is flagged; e.g. a/../b is refused while a..b passes.
    for (std::size_t start = 0; start <= rel.size();) {
        std::size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        dotdot = dotdot || rel.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (rel.empty() || dotdot) throw HttpError(400, "bad folder path");

    std::error_code ec;
    // Both canonicalizations report errors through ec, which is tested together with the inside
    // check below.
    fs::path base = fs::weakly_canonical(fs::absolute(archive.folder(), ec), ec);
    // A missing folder keeps the setting's trailing separator, which no path below it has.
    if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();
    const fs::path folder = fs::weakly_canonical(base / path_of_utf8(rel), ec);
    // The test runs on canonical paths, so a symbolic link leading out of the archive is refused
    // too.
    if (ec || !inside(base, folder)) throw HttpError(400, "folder outside the archive");
    if (!fs::is_directory(folder, ec)) throw HttpError(404, "folder not found on disk");
    // Any text returned by the opener is an error and becomes a 500 carrying that text.
    if (const auto error = open_with_desktop(opener, folder))
        throw HttpError(500, "cannot open folder: " + *error);
    return Json{{"ok", true}};
}

// GET /api/library/summary: what the archive holds of each catalogue object, for the screens that
// show it per object (Tonight, an object's page) without the whole library listing.
Json library_summary_json(const LibrarySnapshot& snapshot) {
    // Objects are keyed by catalogue id, and exposures are rounded to one decimal.
    Json objects = Json::object();
    for (const ObjectArchive& a :
         library_summary(snapshot.images, *snapshot.resolver, snapshot.rejected)) {
        Json types = Json::object();
        for (const auto& [type, total] : a.types)
            types[type] = Json{{"n", total.n}, {"exposure", round_to(total.exposure, 1)}};
        Json lights = Json::object();
        for (const auto& [filter, exposure] : a.light_filters)
            lights[filter] = round_to(exposure, 1);
        objects[a.object_id] = Json{{"n_images", a.n_images},
                                    {"types", std::move(types)},
                                    {"light_filters", std::move(lights)}};
    }
    return Json{{"objects", std::move(objects)}};
}

// The summary is kept until any stored row changes: Tonight asks for it on every visit, and at
// the size of a whole archive each reading takes a while.
class SummaryCache {
  public:
    explicit SummaryCache(Database& db) : db_(db) {}

    // The kept value is copied out under the lock. On a miss the snapshot is read without the
    // lock, so two callers may both rebuild, and the one that finishes last is kept.
    Json get() {
        {
            std::lock_guard hold(mutex_);
            // A change count equal to the one kept_ was read at means no stored row has changed,
            // so the kept copy is returned.
            if (kept_ && changes_ == db_.change_count()) return *kept_;
        }
        const LibrarySnapshot snapshot = read_library_snapshot(db_);
        auto made = std::make_shared<const Json>(library_summary_json(snapshot));
        std::lock_guard hold(mutex_);
        kept_ = made;
        // The snapshot's own change count is stored, not the count at the time of asking, so a
        // write during the reading makes the next get() rebuild.
        changes_ = snapshot.changes;
        return *made;
    }

  private:
    Database& db_;
    std::mutex mutex_;
    std::shared_ptr<const Json> kept_;  // under mutex_
    long long changes_ = -1;            // under mutex_: the change count kept_ was read at
};

}  // namespace

// Shared by the library edit and link routes when move_unresolved reports not_moved.
HttpError archive_not_moved_error() {
    return HttpError(500,
                     "Could not move the archive folder - close any program using those files "
                     "and try again");
}

void register_library_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    Database* d = &db;
    Archive* archive = &ctx.archive;
    // Each form is kept on its own: the library screen always asks for the sessions' frames.
    auto listing = std::make_shared<LibraryListing>(db);
    auto with_frames = std::make_shared<LibraryListing>(db, SessionFrames::listed);
    // session_frames chooses one of the two listings; when absent it is false.
    router.get_raw("/api/library", [listing, with_frames](const Request& req, Reply& res) {
        Checker check(req);
        const bool frames = check.query_bool("session_frames").value_or(false);
        check.check();
        (frames ? with_frames : listing)->reply(res);
    });
    // One cache for the process, kept alive by the route's copy of the shared pointer.
    auto summary = std::make_shared<SummaryCache>(db);
    router.get("/api/library/summary", [summary](const Request&) { return summary->get(); });
    router.get("/api/library/imports", [d](const Request&) { return api_imports(*d); });
    router.post("/api/library/edit", [archive](const Request& req, const std::string& body) {
        return api_library_edit(*archive, req, body);
    });
    router.get_raw("/api/library/export",
                   [d](const Request& req, Reply& res) { api_library_export(*d, req, res); });
    // The captured group is the image id, which the handler reads as path_int(1).
    router.get_raw("/api/images/([^/]+)/preview", [archive](const Request& req, Reply& res) {
        api_image_preview(*archive, req, res);
    });
    router.get("/api/images/([^/]+)/header",
               [archive](const Request& req) { return api_image_header(*archive, req); });
    // The opener is copied from the config when the route is registered.
    router.post("/api/library/open_folder", [archive, opener = ctx.config.folder_opener](
                                                const Request& req, const std::string& body) {
        return api_open_folder(*archive, opener, req, body);
    });
}

}  // namespace gw
