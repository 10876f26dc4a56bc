#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "backup/backup.h"
#include "backup/bundle_checks.h"
#include "backup/restore_stage.h"
#include "backup/zip_util.h"
#include "common/json_depth.h"
#include "common/pano_picture.h"
#include "common/safe_paths.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "store/database.h"
#include "store/setting_rules.h"
#include "store/text_form.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_OURS = "Not a valid Gloamwick export: ";
constexpr std::size_t IMAGE_DIR_SHOWN = 200;
constexpr std::size_t KEPT_SHOWN = 100;

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipReader = std::unique_ptr<zip_t, ZipCloser>;

// Every member's local header is checked against the central directory on opening.
constexpr int OPEN_FLAGS = ZIP_RDONLY | ZIP_CHECKCONS;

ZipReader open_file(const fs::path& source) {
    int err = 0;
    zip_t* za = zip_open(zip_path_text(source).c_str(), OPEN_FLAGS, &err);
    if (!za) throw ImportRefused(NOT_OURS + zip_error_text(err));
    return ZipReader(za);
}

ZipReader open_bytes(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, OPEN_FLAGS, &error) : nullptr;
    if (!za) {
        if (src) zip_source_free(src);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ImportRefused(NOT_OURS + text);
    }
    zip_error_fini(&error);
    return ZipReader(za);
}

[[noreturn]] void too_large(const std::string& name) {
    throw ImportRefused("zip member too large: " + name);
}

// Streams one member out in pieces of MEMBER_CHUNK, refusing it as soon as it is larger than
// `limit`, whatever size it declares. A damaged member (CRC, bad deflate data) is refused.
template <class Sink>
void read_member(zip_t* za, zip_uint64_t index, const std::string& name, std::uint64_t limit,
                 Sink&& sink) {
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > limit)
        too_large(name);
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (!zf) throw ImportRefused("damaged zip member " + name + ": " + zip_error_text(za));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> hold(zf, zip_fclose);
    std::vector<char> buf(MEMBER_CHUNK);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
        if (n < 0) throw ImportRefused("damaged zip member " + name + ": " + zip_file_strerror(zf));
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > limit) too_large(name);
        sink(buf.data(), static_cast<std::size_t>(n));
    }
}

std::optional<zip_uint64_t> locate(zip_t* za, const std::string& name) {
    const zip_int64_t index = zip_name_locate(za, name.c_str(), 0);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
}

Json read_document(zip_t* za, std::uint64_t limit) {
    const std::string name(SETUP_MEMBER);
    const auto index = locate(za, name);
    if (!index) throw ImportRefused(NOT_OURS + std::string("there is no member named setup.json"));
    std::string text;
    try {
        read_member(za, *index, name, limit,
                    [&](const char* d, std::size_t n) { text.append(d, n); });
    } catch (const ImportRefused& e) {
        throw ImportRefused(NOT_OURS + std::string(e.what()));
    }
    // Deep nesting is refused before the parsed document meets recursive code (copies, dumps).
    if (json_nesting_exceeds(text, MAX_SETUP_JSON_DEPTH))
        throw ImportRefused(NOT_OURS + std::string("setup.json nests deeper than ") +
                            std::to_string(MAX_SETUP_JSON_DEPTH) + " levels");
    try {
        return Json::parse(text);  // refuses invalid UTF-8 as well
    } catch (const std::exception& e) {
        throw ImportRefused(NOT_OURS + std::string(e.what()));
    }
}

// Every member name must be one an export writes: a canonical relative path (no "..", no root,
// no drive, no backslash), which cannot leave the folder it is restored into. Checked before
// anything is written; links on the file system are checked where a file is restored.
void check_member_names(zip_t* za) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        if (!raw) throw ImportRefused(NOT_OURS + zip_error_text(za));
        std::string name(raw);
        if (name.ends_with('/')) name.pop_back();  // a folder entry
        const auto clean = safe_rel(name);
        if (!clean || *clean != name)
            throw ImportRefused(NOT_OURS + std::string("unsafe member name ") + raw);
    }
}

const Json& part(const Json& doc, const char* key, const Json& missing) {
    const auto it = doc.find(key);
    return it == doc.end() ? missing : *it;
}

// The files that the current records of the setup name (panorama pictures, frames): the safety
// copy holds them, so a restore may replace them. Any other file at a restored path (copied in
// by hand, not yet re-indexed) is kept beside it.
std::set<fs::path> named_files(Database& db, const fs::path& panos, const fs::path& archive) {
    std::set<fs::path> named;
    const auto add = [&](const char* sql, const fs::path& root) {
        for (const auto& row : db.query(sql)) {
            const auto file = row.find("file");
            if (file == row.end() || !file->is_string()) continue;
            if (auto p = safe_join(root, file->get_ref<const std::string&>())) named.insert(*p);
        }
    };
    add("SELECT file FROM panoramas", panos);
    add("SELECT file FROM images", archive);
    return named;
}

// The cleaned file of an entry whose file is restored from the member prefix + file; absent
// for an entry without one, or a panorama's file that is no picture.
std::optional<std::string> restored_file(const Json& entry, std::string_view prefix) {
    if (!entry.is_object()) return std::nullopt;
    const auto file = entry.find("file");
    if (file == entry.end()) return std::nullopt;
    auto clean = safe_rel(name_text(*file));
    if (clean && prefix == PANOS_PREFIX && !pano_picture_type(*clean)) return std::nullopt;
    return clean;
}

// Declared sizes are the bundle's word: their sum must not wrap around.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The declared size of every member that the entries restore, each member counted once.
std::uint64_t declared_restore_bytes(zip_t* za, const Json& entries, std::string_view prefix,
                                     std::set<std::string>& counted) {
    std::uint64_t total = 0;
    if (!entries.is_array()) return total;
    for (const auto& entry : entries) {
        const auto clean = restored_file(entry, prefix);
        if (!clean) continue;
        const std::string name = std::string(prefix) + *clean;
        const auto index = locate(za, name);
        if (!index || !counted.insert(name).second) continue;
        zip_stat_t st;
        if (zip_stat_index(za, *index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            total = saturating_sum(total, st.size);
    }
    return total;
}

// The restored bytes so far against the allowance of the whole restore: a member's declared
// size may be false, so what it really unpacks to is counted.
struct RestoreMeter {
    std::uint64_t allowance = 0;
    std::uint64_t written = 0;
    void add(std::size_t n) {
        written += n;
        if (written > allowance) refuse_expansion(allowance);
    }
};

// Stages the files of `entries` from members prefix + cleaned `file` inside `root`; gives the
// number of entries whose file is restored. Each member is capped at `limit`; a file at a target
// that `named` does not hold is kept.
long long stage_files(zip_t* za, RestoreStage& stage, const Json& entries, const fs::path& root,
                      std::string_view prefix, std::uint64_t limit, RestoreMeter& meter,
                      const std::set<fs::path>& named) {
    long long written = 0;
    for (const auto& entry : entries) {
        const auto clean = restored_file(entry, prefix);
        if (!clean) continue;
        // Never write through a link: it could name any file of the user's.
        if (auto link = link_on_the_way(root, *clean))
            throw RestoreWriteFailed("a symbolic link stands in the way: " + link->string());
        const auto target = safe_join(root, *clean);
        if (!target) continue;
        const std::string name = std::string(prefix) + *clean;
        const auto index = locate(za, name);
        if (!index) continue;
        try {
            stage.stage(
                *target,
                [&](const RestoreStage::Writer& write) {
                    read_member(za, *index, name, limit, [&](const char* d, std::size_t n) {
                        meter.add(n);
                        write(d, n);
                    });
                },
                !named.contains(*target));
        } catch (const fs::filesystem_error& e) {
            throw RestoreWriteFailed(e.what());
        }
        ++written;
    }
    return written;
}

Json apply_import(Database& db, zip_t* za, std::uint64_t bundle_bytes, const ImportLimits& limits,
                  const SetupFolders& folders) {
    Json doc = read_document(za, limits.setup_json);
    if (!doc.is_object()) throw ImportRefused(MalformedBundle().what());
    const auto app = doc.find("app");
    if (app == doc.end() || *app != "Gloamwick")
        throw ImportRefused("This zip is not a Gloamwick setup export");

    // This PC's archive folder stays in force.
    const std::string archive_dir = db.image_dir();
    const fs::path archive_root = path_of_utf8(archive_dir);
    check_member_names(za);
    // A setup-only bundle replaces the setup and keeps the library's records and frames.
    const auto only = doc.find(SETUP_ONLY_KEY);
    const bool setup_only = only != doc.end() && *only == true;
    refuse_duplicate_ids(doc);
    check_target_lists(doc);
    // A zip bomb is refused by the sizes its members declare before anything is written; what
    // they really unpack to is metered while they are restored.
    std::set<std::string> counted;
    const std::uint64_t pano_bytes =
        declared_restore_bytes(za, part(doc, "panoramas", Json()), PANOS_PREFIX, counted);
    const std::uint64_t restore_bytes = saturating_sum(
        pano_bytes,
        declared_restore_bytes(za, part(doc, "images", Json()), LIBRARY_PREFIX, counted));
    RestoreMeter meter{restore_allowance(bundle_bytes, limits)};
    if (restore_bytes > meter.allowance) refuse_expansion(meter.allowance);

    fs::path safety;
    try {
        safety = write_safety_copy(db, safety_copy_path(db), folders, !setup_only);
    } catch (const std::exception& e) {
        throw SafetyCopyFailed(
            std::string("The safety copy of the current setup could not be written, "
                        "so nothing was imported: ") +
            e.what());
    }

    const Json empty_array = Json::array();
    const Json empty_object = Json::object();
    Json settings = part(doc, "settings", empty_object);
    const Json& sites = part(doc, "sites", empty_array);
    const Json& rigs = part(doc, "rigs", empty_array);
    const Json& panoramas = part(doc, "panoramas", empty_array);
    const Json& customs = part(doc, "customs", empty_array);
    const Json& images = setup_only ? empty_array : part(doc, "images", empty_array);
    // A bundle of an earlier release has no lists: they are replaced by none, like any table.
    const Json& lists = part(doc, "target_lists", empty_array);
    const Json& target_lists = lists.is_null() ? empty_array : lists;
    const Json& goals_part = part(doc, "goals", empty_array);
    const Json& goals = goals_part.is_null() ? empty_array : goals_part;
    const Json& rejected = part(doc, "rejected_images", empty_array);
    if (!settings.is_object() || !sites.is_array() || !rigs.is_array() || !panoramas.is_array() ||
        !customs.is_array() || !images.is_array() || !goals.is_array() ||
        !(rejected.is_null() || rejected.is_array()))
        throw ImportRefused(MalformedBundle().what());

    Json ignored;
    if (auto it = settings.find("image_dir"); it != settings.end()) {
        if (is_truthy(*it)) ignored = cut_chars(text_form(*it), IMAGE_DIR_SHOWN);
        settings.erase(it);
    }
    // Imported settings pass the rules of a settings change; a value that fails is left out.
    const long long settings_dropped = clean_imported_settings(settings);
    settings["image_dir"] = archive_dir;

    // Both folders may lie on one disk: the archive's must hold everything.
    check_free_space(archive_root, restore_bytes, limits);
    check_free_space(folders.panos, pano_bytes, limits);

    const std::set<fs::path> named = named_files(db, folders.panos, archive_root);
    RestoreStage stage;
    const long long pano_files =
        stage_files(za, stage, panoramas, folders.panos, PANOS_PREFIX, limits.member, meter, named);
    long long library_files = 0;
    if (!setup_only) {
        try {
            stage.make_dirs(archive_root);
        } catch (const fs::filesystem_error& e) {
            throw RestoreWriteFailed(e.what());
        }
        library_files =
            stage_files(za, stage, images, archive_root, LIBRARY_PREFIX, UINT64_MAX, meter, named);
    }

    Database::BundleDrops drops;
    try {
        drops = db.import_bundle(settings, sites, rigs, panoramas, customs, images, Json::array(),
                                 !setup_only, target_lists, goals, rejected);
    } catch (const MalformedBundle& e) {
        throw ImportRefused(e.what());
    }
    std::vector<fs::path> kept;
    try {
        kept = stage.publish();
    } catch (const fs::filesystem_error& e) {
        throw RestoreWriteFailed(e.what());
    }

    Json summary = Json::object();
    summary["ok"] = true;
    summary["sites"] = sites.size();
    summary["rigs"] = rigs.size();
    summary["panoramas"] = static_cast<long long>(panoramas.size()) - drops.panoramas;
    summary["pano_images"] = pano_files;
    summary["customs"] = customs.size();
    summary["target_lists"] = target_lists.size();
    summary["goals"] = goals.size();
    summary["images"] = static_cast<long long>(images.size()) - drops.images;
    summary["library_files"] = library_files;
    summary["auto_backup"] = utf8_of(safety);
    if (!ignored.is_null()) summary["image_dir_ignored"] = ignored;
    summary["settings_dropped"] = settings_dropped;
    if (setup_only) summary[SETUP_ONLY_KEY] = true;
    if (!kept.empty()) {
        // Files no record named stood where restored ones go: moved beside them, not replaced.
        Json list = Json::array();
        for (std::size_t i = 0; i < kept.size() && i < KEPT_SHOWN; ++i)
            list.push_back(repair_utf8(utf8_of(kept[i])));
        summary["kept_beside"] = kept.size();
        summary["kept_files"] = list;
    }
    return summary;
}

}  // namespace

Json apply_import_zip(Database& db, const fs::path& source, const ImportLimits& limits,
                      const SetupFolders& folders) {
    ZipReader za = open_file(source);
    std::error_code ec;
    const std::uint64_t size = fs::file_size(source, ec);
    return apply_import(db, za.get(), ec ? 0 : size, limits, folders);
}

Json apply_import_zip_bytes(Database& db, std::string_view bytes, const ImportLimits& limits,
                            const SetupFolders& folders) {
    ZipReader za = open_bytes(bytes);
    return apply_import(db, za.get(), bytes.size(), limits, folders);
}

}  // namespace gw
