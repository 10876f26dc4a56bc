#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "backup/backup.h"
#include "backup/zip_util.h"
#include "common/atomic_file.h"
#include "common/ids.h"
#include "common/safe_paths.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/base/os_files.h"
#include "platform/file_sync.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// Frames are mostly sensor noise, which higher levels shrink barely further at several times
// the CPU.
constexpr zip_uint32_t DEFLATE_LEVEL = 1;

// A member whose file is opened only when libzip reads it. libzip reads every added source at
// close, so a source holding its file open from the start would keep one descriptor per member.
struct LazyFile {
    fs::path path;
    zip_uint64_t size = 0;
    zip_uint64_t done = 0;
    std::FILE* file = nullptr;
    zip_error_t error{};
};

zip_int64_t fail(LazyFile& lf, int code) {
    zip_error_set(&lf.error, code, errno);
    return -1;
}

zip_int64_t lazy_file_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto& lf = *static_cast<LazyFile*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            errno = 0;
            lf.file = open_file(lf.path, "rb");
            if (!lf.file) return fail(lf, ZIP_ER_OPEN);
            lf.done = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // The size noted when the member was added is the size written: a file that changes
            // meanwhile fails the export rather than giving a member that disagrees with itself.
            const zip_uint64_t want = std::min(len, lf.size - lf.done);
            const std::size_t got =
                want ? std::fread(data, 1, static_cast<std::size_t>(want), lf.file) : 0;
            if (got < want) return fail(lf, ZIP_ER_READ);
            lf.done += got;
            return static_cast<zip_int64_t>(got);
        }
        case ZIP_SOURCE_CLOSE:
            if (lf.file) std::fclose(lf.file);
            lf.file = nullptr;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE;
            st->size = lf.size;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&lf.error, data, len);
        case ZIP_SOURCE_FREE:
            if (lf.file) std::fclose(lf.file);
            zip_error_fini(&lf.error);
            delete &lf;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&lf.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

int stop_requested(zip_t*, void* stop) {
    return (*static_cast<const std::function<bool()>*>(stop))() ? 1 : 0;
}

struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipWriter = std::unique_ptr<zip_t, ZipDiscard>;

[[noreturn]] void zip_failure(zip_t* za, const std::string& what) {
    throw std::runtime_error(what + ": " + zip_error_text(za));
}

// Adds `src` as the member `name`; gives the ZIP writer's refusal as text, or nothing. The
// source is freed either way.
std::optional<std::string> add_member(zip_t* za, const std::string& name, zip_source_t* src) {
    if (!src) return zip_error_text(za);
    const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        const std::string text = zip_error_text(za);
        zip_error_clear(za);
        return text;
    }
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 DEFLATE_LEVEL) < 0)
        zip_failure(za, "cannot compress member " + name);
    return std::nullopt;
}

bool readable(const fs::path& path) {
    std::FILE* f = open_file(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// Adds the file that `file` names inside `root` as prefix + its cleaned name, once per name.
// A missing file or a name the safe checks refuse is left out without a message; a file that
// cannot be opened or a name the ZIP writer refuses is left out and noted in `omitted`.
void add_file_member(zip_t* za, std::set<std::string>& names, Json& omitted, const fs::path& root,
                     std::string_view prefix, const Json& file) {
    if (!file.is_string()) return;
    const auto clean = safe_rel(file.get_ref<const std::string&>());
    const auto path = safe_join(root, file.get_ref<const std::string&>());
    if (!clean || !path) return;
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return;
    const auto size = fs::file_size(*path, ec);
    if (ec) return;
    std::string name = std::string(prefix) + *clean;
    if (!names.insert(name).second) return;  // two records naming one frame: written once
    const auto omit = [&](const std::string& reason) {
        omitted.push_back(Json{{"member", repair_utf8(name)}, {"reason", reason}});
    };
    // Opened here once, so that a file that cannot be read is left out rather than failing
    // the whole archive when it is written.
    if (!readable(*path)) return omit("cannot read the file");
    auto* lf = new LazyFile{*path, size};
    zip_error_init(&lf->error);
    zip_source_t* src = zip_source_function(za, lazy_file_callback, lf);
    if (!src) {
        zip_error_fini(&lf->error);
        delete lf;
    }
    if (auto refused = add_member(za, name, src))
        omit("the ZIP writer refused the name: " + *refused);
}

}  // namespace

ExportReport export_setup_zip(Database& db, const fs::path& target, const ExportOptions& options,
                              const SetupFolders& folders) {
    Json doc = build_setup_document(db, options.frames);
    ExportReport report;

    int err = 0;
    ZipWriter za(zip_open(zip_path_text(target).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!za)
        throw std::runtime_error("cannot create " + utf8_of(target) + ": " + zip_error_text(err));
    // "setup.json" comes first; its text is set once the members left out are known.
    if (auto refused =
            add_member(za.get(), std::string(SETUP_MEMBER), zip_source_buffer(za.get(), "", 0, 0)))
        throw std::runtime_error("cannot add member setup.json: " + *refused);

    // libzip reads the members' files only at close, and asks this between pieces of them.
    if (options.stop)
        zip_register_cancel_callback_with_state(za.get(), stop_requested, nullptr,
                                                const_cast<std::function<bool()>*>(&options.stop));

    std::set<std::string> names;
    for (const auto& p : doc["panoramas"])
        add_file_member(za.get(), names, report.omitted, folders.panos, PANOS_PREFIX,
                        p.value("file", Json()));
    const fs::path archive = path_of_utf8(db.image_dir());
    if (options.frames)
        for (const auto& im : doc["images"])
            add_file_member(za.get(), names, report.omitted, archive, LIBRARY_PREFIX,
                            im.value("file", Json()));

    if (!report.omitted.empty()) doc["omitted"] = report.omitted;
    const std::string document = dump_indented(doc);
    zip_source_t* src = zip_source_buffer(za.get(), document.data(), document.size(), 0);
    if (!src || zip_file_replace(za.get(), 0, src, ZIP_FL_ENC_UTF_8) < 0) {
        if (src) zip_source_free(src);
        zip_failure(za.get(), "cannot write member setup.json");
    }
    if (zip_set_file_compression(za.get(), 0, ZIP_CM_DEFLATE, DEFLATE_LEVEL) < 0)
        zip_failure(za.get(), "cannot compress member setup.json");

    if (zip_close(za.get()) < 0) {
        // libzip writes to a temporary file beside the target and removes it when closing fails.
        if (options.stop && options.stop()) throw ExportStopped();
        zip_failure(za.get(), "cannot write " + utf8_of(target));
    }
    za.release();
    std::error_code ec;
    report.size = fs::file_size(target, ec);
    if (ec) throw fs::filesystem_error("cannot read the size of", target, ec);
    return report;
}

std::uint64_t export_zip_to(Database& db, const fs::path& target, const SetupFolders& folders) {
    return export_setup_zip(db, target, {}, folders).size;
}

fs::path safety_copy_path(const Database& db) {
    fs::path p = db.path();
    p.replace_extension(".backup-auto.zip");
    return p;
}

fs::path write_safety_copy(Database& db, const fs::path& dest, const SetupFolders& folders,
                           bool frames) {
    const fs::path folder = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
    const fs::path temp =
        folder / (std::string(ATOMIC_TEMP_PREFIX) + "safety-" + uuid4_hex() + ".zip");
    std::error_code ec;
    try {
        ExportOptions options;
        options.frames = frames;
        export_setup_zip(db, temp, options, folders);
        ec = sync_file(temp);
        if (ec) throw fs::filesystem_error("cannot sync", temp, ec);
        fs::rename(temp, dest);
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
    return dest;
}

}  // namespace gw
