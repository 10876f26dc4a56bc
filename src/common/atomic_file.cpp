/*
 * Writes a file through a uniquely named temporary in the target's folder and publishes it by
 * rename, so readers see either the old file or the complete new one. The constructor opens the
 * temporary, write() appends, and commit() or discard() ends it. done_ marks that end, so the
 * destructor removes only an unfinished temporary.
 */
#include "common/atomic_file.h"

#include <cerrno>
#include <system_error>

#include "common/ids.h"
#include "common/utf8_path.h"
#include "platform/base/os_files.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// Turns an errno value into a filesystem_error in the generic category, so every failure here
// reaches callers as one exception type.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

}  // namespace

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
    // A bare file name has an empty parent, so the temporary goes in the current folder, where the
    // target resolves too.
    const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
    // A name clash (EEXIST) gets a fresh random name: attempts 0 to 8 give nine tries. Any other
    // error fails at once.
    for (int attempt = 0;; ++attempt) {
        temp_ = folder / (std::string(ATOMIC_TEMP_PREFIX) + uuid4_hex().substr(0, 16));
        // Exclusive creation ("x") refuses an existing name and never follows a symbolic link
        // planted there.
        errno = 0;
        file_ = open_file(temp_, "wbx");
        if (file_) return;
        if (errno != EEXIST || attempt >= 8)
            fail("cannot create temporary file", temp_, errno ? errno : EIO);
    }
}

AtomicFile::~AtomicFile() {
    if (!done_) discard();
}

void AtomicFile::write(const char* data, std::size_t size) {
    // Refuses writes after commit() or discard(), when the handle is already closed.
    if (done_ || !file_) fail("write after the file was closed", temp_, EBADF);
    if (size && std::fwrite(data, 1, size, file_) != size)
        fail("cannot write", temp_, errno ? errno : EIO);
    size_ += size;
}

void AtomicFile::commit() {
    if (done_) fail("file already closed", temp_, EBADF);
    int err = 0;
    // The bytes reach the disk before the rename, so that it never publishes a file whose data a
    // power cut could still lose.
    if (std::fflush(file_) != 0)
        err = errno ? errno : EIO;
    else
        err = flush_to_disk(file_);
    // The handle is closed on every path. A close error is kept only when no earlier step failed,
    // so the first cause is reported.
    if (std::fclose(file_) != 0 && !err) err = errno ? errno : EIO;
    file_ = nullptr;
    std::error_code ec;
    if (!err) {
        fs::rename(temp_, target_, ec);  // replaces an existing target on every platform
        if (ec) err = ec.value();
    }
    // Set before throwing, so the destructor does not remove the temporary a second time.
    done_ = true;
    if (err) {
        fs::remove(temp_, ec);
        fail("cannot write file", target_, err);
    }
}

void AtomicFile::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!done_) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    done_ = true;
}

void write_file_atomic(const fs::path& target, std::string_view data) {
    AtomicFile file(target);
    file.write(data);
    file.commit();
}

bool is_atomic_temp_name(std::string_view file_name) {
    return file_name.starts_with(ATOMIC_TEMP_PREFIX);
}

std::size_t sweep_atomic_temps(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // An unreadable folder sets ec and gives 0, and an error while stepping ends the walk early.
    // Only regular files actually removed are counted.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8_of(it->path().filename());
        if (!is_atomic_temp_name(name)) continue;
        std::error_code rm;
        if (it->is_regular_file(rm) && fs::remove(it->path(), rm)) ++removed;
    }
    return removed;
}

void remove_quietly(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

}  // namespace gw
