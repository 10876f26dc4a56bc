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
#include "platform/base/os_files.h"
#include "platform/file_sync.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path,
                               std::error_code(err ? err : EIO, std::generic_category()));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Exclusive creation ("x") refuses an existing name and never follows a link planted there.
std::unique_ptr<std::FILE, FileCloser> create_exclusive(const fs::path& path) {
    errno = 0;
    std::FILE* f = open_file(path, "wbx");
    if (!f) fail("cannot create temporary file", path, errno);
    return std::unique_ptr<std::FILE, FileCloser>(f);
}

}  // namespace

RestoreStage::~RestoreStage() {
    if (!published_) rollback();
}

void RestoreStage::make_dirs(const fs::path& dir) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = dir; p.has_relative_path(); p = p.parent_path()) {
        if (fs::exists(fs::symlink_status(p, ec))) break;
        missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (fs::create_directory(*it, ec))
            created_dirs_.push_back(*it);
        else if (ec)
            fail("cannot create folder", *it, ec.value());
    }
    if (!fs::is_directory(dir, ec)) fail("not a folder", dir, ENOTDIR);
}

void RestoreStage::stage(const fs::path& target, const std::function<void(const Writer&)>& fill) {
    if (targets_.count(target)) return;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) fail("not a regular file", target, EEXIST);
    make_dirs(target.parent_path());

    const fs::path temp = target.parent_path() / (std::string(ATOMIC_TEMP_PREFIX) + "restore-" +
                                                  uuid4_hex().substr(0, 16));
    auto file = create_exclusive(temp);
    staged_.emplace_back(temp, target);
    targets_[target] = true;
    fill([&](const char* data, std::size_t size) {
        if (size && std::fwrite(data, 1, size, file.get()) != size)
            fail("cannot write", temp, errno);
    });
    if (std::fflush(file.get()) != 0) fail("cannot write", temp, errno);
    if (std::fclose(file.release()) != 0) fail("cannot write", temp, errno);
    if (auto err = sync_file(temp)) throw fs::filesystem_error("cannot sync", temp, err);
}

void RestoreStage::publish() {
    published_ = true;
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        std::error_code ec;
        fs::rename(staged_[i].first, staged_[i].second, ec);
        if (ec) {
            for (std::size_t k = i; k < staged_.size(); ++k) fs::remove(staged_[k].first, ec);
            fail("cannot write file", staged_[i].second, ec.value());
        }
    }
}

void RestoreStage::rollback() {
    std::error_code ec;
    for (const auto& [temp, target] : staged_) fs::remove(temp, ec);
    staged_.clear();
    targets_.clear();
    // Newest first, so that a folder is empty when its turn comes; one that is not stays.
    for (auto it = created_dirs_.rbegin(); it != created_dirs_.rend(); ++it) fs::remove(*it, ec);
    created_dirs_.clear();
}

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
