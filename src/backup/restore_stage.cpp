/*
 * Writes restored files under temporary names beside their targets, then moves them into place
 * together. Each stage call creates a temporary file, fills it through the caller's callback, then
 * flushes, closes and syncs it. Publish renames each temporary file over its target, in the order
 * they were staged. Rollback deletes the temporary files and any folders make_dirs created. The
 * destructor calls rollback unless publish has been started.
 */
#include "backup/restore_stage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "common/atomic_file.h"
#include "common/ids.h"
#include "common/text.h"
#include "common/utf8_path.h"
#include "platform/base/os_files.h"
#include "platform/file_sync.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// The sweep recognizes a temporary file only by this length, so it must match the 16 characters
// that stage keeps from uuid4_hex.
constexpr std::size_t RESTORE_TEMP_HEX_DIGITS = 16;

std::string restore_temp_prefix() {
    return std::string(ATOMIC_TEMP_PREFIX) + "restore-";
}

// A zero errno becomes EIO, so the thrown error always carries a nonzero code, for example when
// fwrite fails without setting errno.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path,
                               std::error_code(err ? err : EIO, std::generic_category()));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Exclusive creation ("x") refuses an existing name and never follows a link planted there.
std::unique_ptr<std::FILE, FileCloser> create_exclusive(const fs::path& path) {
    // errno is cleared first so that a failed open which sets no code is reported as EIO rather
    // than as a stale value.
    errno = 0;
    std::FILE* f = open_file(path, "wbx");
    if (!f) fail("cannot create temporary file", path, errno);
    return std::unique_ptr<std::FILE, FileCloser>(f);
}

// "a.kept.fits", else "a.kept-2.fits" and so on: the first name beside `target` that is free.
fs::path free_name_beside(const fs::path& target) {
    const std::string ext = utf8_of(target.extension());
    const std::string stem = utf8_of(target.stem());
    // For the target "m31.fits" the names tried are "m31.kept.fits", then "m31.kept-2.fits" and so
    // on; because symlink_status is used, a dangling link also counts as taken.
    for (unsigned n = 1;; ++n) {
        const fs::path p =
            target.parent_path() / (stem + (n == 1 ? ".kept" : ".kept-" + std::to_string(n)) + ext);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec))) return p;
    }
}

}  // namespace

// Only the prefix and the total length are checked, not whether the last 16 characters are
// hexadecimal.
bool is_restore_temp_name(std::string_view name) {
    const std::string prefix = restore_temp_prefix();
    return name.starts_with(prefix) && name.size() == prefix.size() + RESTORE_TEMP_HEX_DIGITS;
}

// Once publish has set published_, the destructor leaves files and folders as they are, even if
// publish threw part way.
RestoreStage::~RestoreStage() {
    if (!published_) rollback();
}

void RestoreStage::make_dirs(const fs::path& dir) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // For "a/b/c" where only "a" exists, this collects "a/b/c" and then "a/b", and the next loop
    // creates them parents first; a link counts as existing and stops the walk.
    for (fs::path p = dir; p.has_relative_path(); p = p.parent_path()) {
        if (fs::exists(fs::symlink_status(p, ec))) break;
        missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // If another process creates the folder first, create_directory returns false with no
        // error, and the folder is not recorded, so rollback never deletes it.
        if (fs::create_directory(*it, ec))
            created_dirs_.push_back(*it);
        else if (ec)
            fail("cannot create folder", *it, ec.value());
    }
    if (!fs::is_directory(dir, ec)) fail("not a folder", dir, ENOTDIR);
}

void RestoreStage::stage(const fs::path& target, const std::function<void(const Writer&)>& fill,
                         bool keep_existing) {
    // A repeated target returns before fill runs, so its member is not read a second time.
    if (targets_.count(target)) return;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    // A folder or link at the target is refused before anything is written.
    if (fs::exists(st) && !fs::is_regular_file(st)) fail("not a regular file", target, EEXIST);
    make_dirs(target.parent_path());

    // The temporary file sits in the target's own folder so that publish's rename stays on one
    // file system.
    const fs::path temp =
        target.parent_path() / (restore_temp_prefix() + uuid4_hex().substr(0, 16));
    auto file = create_exclusive(temp);
    // The entry is recorded before fill runs, so a throw from fill or from a write still leaves
    // the temporary file listed for rollback.
    staged_.push_back({temp, target, keep_existing});
    targets_[target] = true;
    fill([&](const char* data, std::size_t size) {
        if (size && std::fwrite(data, 1, size, file.get()) != size)
            fail("cannot write", temp, errno);
    });
    if (std::fflush(file.get()) != 0) fail("cannot write", temp, errno);
    // release hands the handle to fclose, so FileCloser does not close it a second time.
    if (std::fclose(file.release()) != 0) fail("cannot write", temp, errno);
    if (auto err = sync_file(temp)) throw fs::filesystem_error("cannot sync", temp, err);
}

std::vector<fs::path> RestoreStage::publish() {
    published_ = true;
    std::vector<fs::path> kept;
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        const Staged& s = staged_[i];
        std::error_code ec;
        const bool occupied = fs::exists(fs::symlink_status(s.target, ec));
        // A missing target is normal here, so the lookup error must not count as a rename failure.
        ec.clear();
        if (s.keep_existing && occupied) {
            const fs::path aside = free_name_beside(s.target);
            fs::rename(s.target, aside, ec);
            if (!ec) kept.push_back(aside);
        }
        if (!ec) fs::rename(s.temp, s.target, ec);
        if (ec) {
            const int err = ec.value();
            // The code is saved first because each remove overwrites ec; the current and later
            // temporary files are deleted, while targets already renamed stay published.
            for (std::size_t k = i; k < staged_.size(); ++k) fs::remove(staged_[k].temp, ec);
            fail("cannot write file", s.target, err);
        }
    }
    return kept;
}

void RestoreStage::rollback() {
    std::error_code ec;
    for (const auto& s : staged_) fs::remove(s.temp, ec);
    staged_.clear();
    targets_.clear();
    // Newest first, so that a folder is empty when its turn comes; one that is not stays.
    for (auto it = created_dirs_.rbegin(); it != created_dirs_.rend(); ++it) fs::remove(*it, ec);
    created_dirs_.clear();
}

// For root "r" and rel "a/b.fits", this checks "r/a" and then "r/a/b.fits", and stops at the first
// segment that does not exist; root itself is never checked.
std::optional<fs::path> link_on_the_way(const fs::path& root, std::string_view rel) {
    fs::path p = root;
    for (const auto& seg : split(std::string(rel), '/')) {
        p /= seg;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(p, ec);
        if (fs::is_symlink(st)) return p;
        if (!fs::exists(st)) break;
    }
    return std::nullopt;
}

}  // namespace gw
