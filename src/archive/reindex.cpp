#include "archive/archive.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/fits.h"
#include "archive/frame_facts.h"
#include "archive/frame_hash.h"
#include "archive/imglib.h"
#include "archive/ingest.h"
#include "archive/record_fields.h"
#include "archive/trash.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/base/regular_file.h"
#include "store/database.h"
#include "store/image_table.h"

namespace gw {

namespace fs = std::filesystem;
using namespace ingest_detail;

namespace {

// Records are written in transactions of this many, so that a large re-index commits (and
// syncs) a few times rather than once per file, and other requests get the database between
// (inserting a batch takes milliseconds; the files are read outside the lock).
constexpr std::size_t RECORDS_PER_COMMIT = 2048;

bool is_candidate(const fs::path& p) {
    const std::string ext = to_lower(name_extension(utf8_of(p.filename())));
    return ext == ".fit" || ext == ".fits";
}

// Up to HEADER_READ bytes of the file; no value when it cannot be read or is no longer a
// regular file (a FIFO put in its place after the walk must not block the archive lock).
std::optional<std::string> read_candidate_head(const fs::path& file) {
    std::string head;
    if (platform::read_regular_head(file, HEADER_READ, head)) return std::nullopt;
    return head;
}

struct Layout {
    std::optional<std::string> frame_type;   // from a frame-type folder
    std::optional<std::string> folder_name;  // the object folder, else the parent folder
};

// Where the file sits: object folder / session folder / frame-type folder / file, or any
// other arrangement (then the parent folder names the object).
Layout read_layout(const std::vector<std::string>& parts) {
    Layout out;
    const std::size_t n = parts.size();
    if (n >= 2) {
        if (const auto type = frame_of_folder(parts[n - 2])) {
            out.frame_type = std::string(*type);
            if (n >= 4)
                out.folder_name = parts[n - 4];
            else if (n == 3)
                out.folder_name = parts[n - 3];
        } else {
            out.folder_name = parts[n - 2];
        }
    }
    return out;
}

// The image record of one candidate file, or no value when it is unreadable or not FITS.
std::optional<Json> record_of(const Resolver& resolver, const fs::path& file,
                              const std::vector<std::string>& parts, const std::string& rel,
                              HeaderFacts& facts) {
    const auto head = read_candidate_head(file);
    if (!head) return std::nullopt;
    const Json header = read_fits_header(*head);
    if (header.empty()) return std::nullopt;

    const Layout layout = read_layout(parts);
    const std::string name = parts.back();
    const std::string stem = name_stem(name);
    const std::string folder = layout.folder_name ? unicode_trim(*layout.folder_name) : "";
    const HeaderRecord read = header_record(header);
    const std::optional<std::string>& object_text = read.object_text;
    const std::string hint = !folder.empty() ? folder : object_text ? *object_text : stem;
    std::optional<double> ra = read.ra_hours;
    std::optional<double> dec = read.dec_deg;

    std::optional<Json> row = resolve_object(resolver, hint, ra, dec);
    if (!row && object_text && *object_text != hint)
        row = resolve_object(resolver, *object_text, ra, dec);

    Json rec = Json::object();
    rec["file"] = rel;
    rec["orig_name"] = name;
    if (row) {
        const std::string primary = text_of(*row, "primary_name");
        rec["object_id"] = text_of(*row, "id");
        rec["object_name"] = cut_chars(primary.empty() ? hint : primary, MAX_NAME_CHARS);
        ra = number_or_none((*row).value("ra_hours", Json(nullptr)));
        dec = number_or_none((*row).value("dec_deg", Json(nullptr)));
    } else {
        const std::string unresolved = layout.folder_name && !layout.folder_name->empty()
                                           ? *layout.folder_name
                                       : object_text ? *object_text
                                                     : stem;
        rec["object_id"] = nullptr;
        rec["object_name"] = cut_chars(unresolved, MAX_NAME_CHARS);
    }
    put_header_members(rec, ra, dec, read);
    rec["imagetyp"] = layout.frame_type ? *layout.frame_type : read.frame_type;
    rec["ingested_at"] = utc_now_iso();
    facts = header_facts(header, rec["imagetyp"].get<std::string>());
    return rec;
}

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// A file copied in by hand whose name holds control characters is renamed beside itself to its
// safe form (the first free one), as an ingest would have named it: no record then names a file
// the ZIP writer refuses. No value when a folder on the way holds such characters or the rename
// fails; the file is then left as it is and not recorded.
std::optional<fs::path> with_safe_name(const fs::path& archive, const fs::path& rel_path) {
    const std::string name = utf8_of(rel_path.filename());
    if (has_control(utf8_of(rel_path.parent_path()))) return std::nullopt;
    if (!has_control(name)) return rel_path;
    const std::string ext = name_extension(name);
    const std::string stem = name.substr(0, name.size() - ext.size());
    for (unsigned n = 1; n < 1000; ++n) {
        const fs::path rel =
            rel_path.parent_path() /
            path_of_utf8(safe_segment(n == 1 ? stem + ext : stem + "_" + std::to_string(n) + ext));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(archive / rel, ec))) continue;
        fs::rename(archive / rel_path, archive / rel, ec);
        if (ec) return std::nullopt;
        return rel;
    }
    return std::nullopt;
}

// A found frame's record and its bytes' digest (none when the file could not be read whole).
struct Found {
    Json rec;
    HeaderFacts facts;
    std::optional<ContentHash> content;
};

void store(Database& db, std::vector<Found>& pending) {
    if (pending.empty()) return;
    std::vector<Json> recs;
    recs.reserve(pending.size());
    for (auto& f : pending) recs.push_back(std::move(f.rec));
    Database::Transaction tx(db);
    const std::vector<long long> ids = db.add_images(recs);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (pending[i].content) db.set_content_hash(ids[i], *pending[i].content);
        db.set_header_facts(ids[i], pending[i].facts);
    }
    tx.commit();
    pending.clear();
}

// Comparison form of a relative path: backslashes made forward slashes, lower-cased, so that
// letter case and the separator do not tell two files apart.
std::string norm_rel(std::string_view rel) {
    std::string out(rel);
    std::replace(out.begin(), out.end(), '\\', '/');
    return unicode_lower(out);
}

}  // namespace

Json Archive::reindex() {
    const ArchiveUse use(*this);
    Database& db = db_;
    const fs::path archive = folder();
    long long found = 0, added = 0, skipped = 0, failed = 0;
    const auto summary = [&] {
        Json s = Json::object();
        s["found"] = found;
        s["added"] = added;
        s["skipped"] = skipped;
        s["failed"] = failed;
        return s;
    };
    std::error_code ec;
    if (!fs::is_directory(archive, ec)) return summary();

    std::lock_guard hold(lock_);
    std::unordered_set<std::string> known;
    {
        const ImageTable table = db.image_table();
        const std::size_t file = table.column("file");
        for (std::size_t row = 0; file != ImageTable::npos && row < table.rows(); ++row) {
            const Cell& c = table.at(row, file);
            if (c.is_text()) known.insert(norm_rel(table.text_of(c)));
        }
    }
    const auto resolver = catalog_resolver(db);

    std::vector<fs::path> candidates;
    fs::recursive_directory_iterator it(archive, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // Deleted frames wait in the trash for an undo: they are not the archive's.
        if (it.depth() == 0 && it->path().filename() == TRASH_FOLDER) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(type_ec) && is_candidate(it->path()))
            candidates.push_back(it->path().lexically_relative(archive));
    }
    // Component by component, by character code: the order decides the new records' ids.
    std::sort(candidates.begin(), candidates.end());

    std::vector<Found> pending;
    for (const auto& found_path : candidates) {
        ++found;
        if (known.contains(norm_rel(generic_utf8_of(found_path)))) {
            ++skipped;
            continue;
        }
        const auto safe_path = with_safe_name(archive, found_path);
        if (!safe_path) {
            ++failed;
            continue;
        }
        const fs::path& rel_path = *safe_path;
        const std::string rel = generic_utf8_of(rel_path);
        std::vector<std::string> parts;
        for (const auto& part : rel_path) parts.push_back(utf8_of(part));
        // A name that is not UTF-8 cannot be stored as it stands, and a repaired one would not
        // lead back to the file.
        std::optional<Json> rec;
        HeaderFacts facts;
        if (is_valid_utf8(rel)) rec = record_of(*resolver, archive / rel_path, parts, rel, facts);
        if (!rec) {
            ++failed;
            continue;
        }
        pending.push_back({std::move(*rec), facts, hash_regular_file(archive / rel_path)});
        ++added;
        if (pending.size() >= RECORDS_PER_COMMIT) store(db, pending);
    }
    store(db, pending);
    return summary();
}

}  // namespace gw
