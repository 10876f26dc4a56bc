/*
 * POSIX spool files on plain descriptors. write_spool appends data and, on Linux, asks for
 * write-back once at least 4 MiB of new data has built up, while settle_spool, running on another
 * thread, flushes the file and drops ranges from the cache. SpoolHandle.written and started record
 * how far the data and the write-back request have got. finish_spool flushes and then closes;
 * close_spool only closes. Both set fd to -1, so a second call does nothing.
 */
#include "platform/spool_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace gw::platform {

namespace {

// Write-back is asked for in pieces of this size.
constexpr std::uint64_t WRITE_BACK_PIECE = 4 << 20;

std::error_code last_error() {
    // An errno of 0 would give an error_code that tests as success, so EIO is reported instead.
    return {errno ? errno : EIO, std::generic_category()};
}

// A hint only: a file system without it (or a system without sync_file_range) simply keeps the
// pages until the next flush.
void start_write_back(SpoolHandle& handle) {
#ifdef __linux__
    // Example: with started 0 and written 5 MiB, the range 0 to 5 MiB is requested and started
    // becomes 5 MiB; another 1 MiB then leaves a gap of 1 MiB and asks for nothing.
    if (handle.written - handle.started >= WRITE_BACK_PIECE) {
        ::sync_file_range(handle.fd, static_cast<off_t>(handle.started),
                          static_cast<off_t>(handle.written - handle.started),
                          SYNC_FILE_RANGE_WRITE);
        handle.started = handle.written;
    }
#else
    (void)handle;
#endif
}

}  // namespace

std::error_code create_spool_file(const std::filesystem::path& path, SpoolHandle& handle) {
    handle = {};
    handle.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return handle.fd < 0 ? last_error() : std::error_code();
}

std::error_code write_spool(SpoolHandle& handle, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::write(handle.fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        // A write that returns 0 bytes is treated as a failure, so the loop cannot spin.
        if (got <= 0) return last_error();
        data += got;
        size -= static_cast<std::size_t>(got);
        handle.written += static_cast<std::uint64_t>(got);
    }
    start_write_back(handle);
    return {};
}

std::error_code settle_spool(int fd, std::uint64_t from, std::uint64_t upto) {
    if (::fdatasync(fd) != 0) return last_error();
    // The result of fadvise is ignored: dropping cached pages is only a hint, and the flush has
    // already succeeded.
    if (upto > from)
        ::posix_fadvise(fd, static_cast<off_t>(from), static_cast<off_t>(upto - from),
                        POSIX_FADV_DONTNEED);
    return {};
}

std::error_code finish_spool(SpoolHandle& handle) {
    if (handle.fd < 0) return {};
    // The close runs even when the flush failed, and the flush error takes priority over the close
    // error.
    const std::error_code flushed = ::fdatasync(handle.fd) != 0 ? last_error() : std::error_code();
    const std::error_code closed = close_spool(handle);
    return flushed ? flushed : closed;
}

std::error_code close_spool(SpoolHandle& handle) {
    if (handle.fd < 0) return {};
    const int rc = ::close(handle.fd);
    handle.fd = -1;
    return rc != 0 ? last_error() : std::error_code();
}

}  // namespace gw::platform
