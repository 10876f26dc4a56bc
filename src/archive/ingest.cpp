/*
 * Files one spooled upload into the archive. Archive::ingest checks the name, the size and the
 * spool errors, then reads the FITS header from the head of the spool file. It resolves the
 * catalogue object and settles the frame type. Under lock_ it refuses content that is already
 * filed, chooses the session folder, claims a free file name, renames the spool onto that name and
 * records the image in one transaction. Ordinary refusals come back as an IngestResult with error
 * text, but a failure while recording removes the file and rethrows.
 */
#include "archive/ingest.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>

#include "archive/archive.h"
#include "archive/archive_layout.h"
#include "archive/fits.h"
#include "archive/frame_facts.h"
#include "archive/imglib.h"
#include "archive/record_fields.h"
#include "common/log.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/base/os_files.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;
using namespace ingest_detail;

namespace {

// The limit on stem length in characters, applied before the byte cut.
constexpr std::size_t MAX_STEM_CHARS = 80;
// Bytes kept free so that a numbered candidate still fits in MAX_NAME_BYTES.
constexpr std::size_t SUFFIX_ROOM = 12;  // "_" and a number, and one "_" safe_segment may add

IngestResult failure(const std::string& file, const std::string& error) {
    IngestResult r;
    r.file = file;
    r.error = error;
    return r;
}

std::string too_large_message() {
    // Whole megabytes, truncated by integer division.
    return "file too large (max " + std::to_string(MAX_INGEST_BYTES / 1048576) + " MB)";
}

std::string last_component(const std::string& filename) {
    // Both separators are cut, so a name sent with Windows or POSIX folders loses them.
    const auto cut = filename.find_last_of("/\\");
    return cut == std::string::npos ? filename : filename.substr(cut + 1);
}

bool fits_name(const std::string& name) {
    // Compared in lower case, so "M31.FITS" is accepted.
    const std::string lower = to_lower(name);
    return lower.ends_with(".fit") || lower.ends_with(".fits");
}

// The first bytes of a spooled frame, from which its header is read.
std::string read_spool_head(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // errno may be 0 after a stream failure, so ENOENT and EIO stand in.
    if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category());
    auto head = read_header_bytes(in);
    if (!head) throw std::system_error(errno ? errno : EIO, std::generic_category());
    return std::move(*head);
}

// The client's name as filed: its last component, "image.fit" when it sent none.
std::string upload_name(const std::string& filename) {
    // Client names may hold invalid UTF-8, which is repaired here.
    return filename.empty() ? "image.fit" : repair_utf8(last_component(filename));
}

// The session folder a frame joins: the explicit name, else the folder named after the first
// frame of the object's session that the frame's time falls into.
std::string session_folder(Database& db, const std::optional<std::string>& object_id,
                           const std::string& object_name, const Json& date_obs,
                           const std::optional<std::string>& session_name) {
    // An explicit session name wins whatever the date, made into a single safe path segment.
    if (session_name) return safe_segment(*session_name);
    // Only the dates of the object's frames decide the session, read through the index.
    const auto start =
        session_start_for(db.image_dates_of_object(object_id, object_name), date_obs);
    // No parsable date, or a start date stored as a number, files the frame under "undated".
    if (!start) return "undated";
    return session_folder_name(date_epoch(Json(*start)));
}

// Creates the frame-type folder and its three siblings, then claims a free file name in it by
// creating the file exclusively (never following a link planted there); gives the claimed path.
fs::path claim_target(const fs::path& session_dir, const std::string& name,
                      const std::string& frame_type) {
    const fs::path type_dir = session_dir / std::string(frame_folder(frame_type));
    fs::create_directories(type_dir);
    // Every frame-type folder is created, not only this frame's.
    for (const auto& entry : FRAME_TYPES)
        fs::create_directories(session_dir / std::string(entry.second));

    std::string ext = name_extension(name);
    // A name with no usable extension, such as "M31", is filed as "M31.fit".
    if (ext.empty()) ext = ".fit";
    // Cut by characters, then by the bytes a name may have with the extension and a numbered
    // suffix, at a character boundary (80 emoji are 320 bytes).
    std::string stem =
        cut_chars(name.substr(0, name.size() - name_extension(name).size()), MAX_STEM_CHARS);
    stem = cut_bytes(stem, MAX_NAME_BYTES - ext.size() - SUFFIX_ROOM);
    if (stem.empty()) stem = "image";
    // Tries stem.ext, then stem_2.ext, stem_3.ext and so on until a creation succeeds.
    for (unsigned n = 1;; ++n) {
        const std::string candidate =
            safe_segment(n == 1 ? stem + ext : stem + "_" + std::to_string(n) + ext);
        const fs::path target = type_dir / path_of_utf8(candidate);
        // Cleared so that a failure that sets no errno is reported as EIO.
        errno = 0;
        // The "x" mode creates the file only if no file of that name exists.
        if (std::FILE* f = open_file(target, "wbx")) {
            std::fclose(f);
            return target;
        }
        // Only a name that is already taken moves on to the next number; any other error ends the
        // search.
        if (errno != EEXIST)
            throw fs::filesystem_error(
                "cannot create file", target,
                std::error_code(errno ? errno : EIO, std::generic_category()));
    }
}

std::string generic_rel(const fs::path& archive, const fs::path& target) {
    // Generic form with forward slashes, as the record stores it.
    return generic_utf8_of(target.lexically_relative(archive));
}

// The stored path of a record whose file still holds these bytes, if any: a record whose file
// has gone from the disk does not keep the frame out.
std::optional<std::string> already_filed(Database& db, const fs::path& archive,
                                         const ContentHash& content) {
    for (const auto& frame : db.images_with_content(content)) {
        const auto path = safe_join(archive, frame.file);
        std::error_code ec;
        // ec is checked after both calls. A file of a different size no longer holds the bytes and
        // does not block the upload.
        if (path && fs::is_regular_file(*path, ec) && fs::file_size(*path, ec) == content.size &&
            !ec)
            return frame.file;
    }
    return std::nullopt;
}

std::string error_description(const std::exception& e) {
    // A system error is described by its error code's message rather than by what().
    if (const auto* fe = dynamic_cast<const std::system_error*>(&e)) return fe->code().message();
    return e.what();
}

}  // namespace

bool is_fits_upload_name(const std::string& filename) {
    // Applies the same name rules as ingest, including the "image.fit" default for an empty name.
    return fits_name(upload_name(filename));
}

IngestResult Archive::ingest(const ArchiveUse&, const fs::path& archive, const Resolver& resolver,
                             Upload& upload, const std::optional<std::string>& frame_override,
                             const std::optional<std::string>& session_name) {
    Database& db = db_;
    const std::string name = upload_name(upload.filename);
    // The cheap checks come before the spool is opened.
    if (!fits_name(name)) return failure(name, "not a .fit/.fits file");
    if (upload.size && *upload.size > MAX_INGEST_BYTES) return failure(name, too_large_message());
    if (!upload.spool_create_error.empty())
        return failure(name, "cannot write to archive folder " + utf8_of(archive));
    if (!upload.spool_write_error.empty())
        return failure(name, "could not write to the archive: " + upload.spool_write_error);

    std::string head;
    try {
        head = read_spool_head(upload.spool);
    } catch (const std::exception& e) {
        return failure(name, "could not write to the archive: " + error_description(e));
    }
    // Only the head bytes are parsed; the rest of the file is never read here.
    const Json header = read_fits_header(head);
    // Frees the head buffer before the rest of the work.
    head = std::string();
    if (header.empty()) return failure(name, "not a FITS file (SIMPLE keyword missing)");

    const HeaderRecord facts = header_record(header);
    // The resolver is given OBJECT, or else the file name without its extension.
    const std::string hint = facts.object_text ? *facts.object_text : name_stem(name);
    std::optional<double> ra = facts.ra_hours;
    std::optional<double> dec = facts.dec_deg;

    const std::optional<Json> row = resolve_object(resolver, hint, ra, dec);
    std::optional<std::string> object_id;
    std::string object_name;
    // When the object resolves, the catalogue's coordinates replace the header's, even where the
    // catalogue gives none.
    if (row) {
        object_id = text_of(*row, "id");
        const std::string primary = text_of(*row, "primary_name");
        // An empty primary_name falls back to the hint.
        object_name = cut_chars(repair_utf8(primary.empty() ? hint : primary), MAX_NAME_CHARS);
        ra = number_or_none((*row).value("ra_hours", Json(nullptr)));
        dec = number_or_none((*row).value("dec_deg", Json(nullptr)));
    } else {
        object_name = cut_chars(repair_utf8(hint), MAX_NAME_CHARS);
    }

    std::string frame_type = facts.frame_type;
    if (frame_override) {
        const std::string o = to_lower(unicode_trim(*frame_override));
        // An override counts only when, trimmed and lower-cased, it is one of the four types;
        // otherwise the header's type stands.
        if (o == "light" || o == "bias" || o == "dark" || o == "flat") frame_type = o;
    }

    const std::string slug = obj_slug(object_name);
    // Held from the duplicate check through the record, so two uploads of the same bytes cannot
    // both pass the check.
    std::lock_guard hold(lock_);
    if (upload.content)
        if (const auto stored = already_filed(db, archive, *upload.content))
            return failure(name, "already in the archive as " + *stored);
    fs::path target;
    std::string session;
    try {
        session =
            session_folder(db, object_id, object_name, opt_json(facts.date_obs), session_name);
        target =
            claim_target(archive / path_of_utf8(slug) / path_of_utf8(session), name, frame_type);
    } catch (const fs::filesystem_error&) {
        return failure(name, "cannot write to archive folder " + utf8_of(archive));
    }
    try {
        // The spool sits on the same file system, so this is a rename.
        move_file(upload.spool, target);
        // Cleared so the spool is not treated as still holding the bytes.
        upload.spool.clear();
    } catch (const std::exception& e) {
        std::error_code ec;
        // Removes the empty file claimed above so the name is free again.
        fs::remove(target, ec);
        get_logger("app.ingest")->warn("ingest: cannot write {}: {}", utf8_of(target), e.what());
        return failure(name, "could not write to the archive: " + error_description(e));
    }

    const std::string stored = generic_rel(archive, target);
    Json rec = Json::object();
    rec["file"] = stored;
    rec["orig_name"] = name;
    rec["object_id"] = opt_json(object_id);
    rec["object_name"] = object_name;
    put_header_members(rec, ra, dec, facts);
    rec["imagetyp"] = frame_type;
    rec["ingested_at"] = utc_now_iso();
    try {
        // If an exception leaves before commit, nothing of this image is recorded.
        Database::Transaction tx(db);
        const long long id = db.add_image(rec);
        if (upload.content) db.set_content_hash(id, *upload.content);
        if (upload.run_id) db.set_image_run(id, *upload.run_id);
        db.set_header_facts(id, header_facts(header, frame_type));
        tx.commit();
    } catch (...) {
        // A frame nobody recorded must not stay behind in the archive.
        std::error_code ec;
        fs::remove(target, ec);
        // Database errors propagate to the caller instead of becoming an IngestResult.
        throw;
    }

    IngestResult result;
    result.file = name;
    result.ok = true;
    result.object_id = object_id;
    result.object_name = object_name;
    result.designation = designation_of(row, rec);
    result.exposure = facts.exposure;
    result.date_obs = facts.date_obs;
    result.filter = facts.filter;
    result.telescope = facts.telescope;
    result.imagetyp = frame_type;
    result.stored = stored;
    result.slug = slug;
    result.session = session;
    return result;
}

}  // namespace gw
