#include "platform/spool_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

namespace gw::platform {

namespace {

std::error_code last_error() {
    return {errno ? errno : EIO, std::generic_category()};
}

}  // namespace

// Windows writes through its cache; the flush at the end puts the frame on the disk.
std::error_code create_spool_file(const std::filesystem::path& path, SpoolHandle& handle) {
    handle = {};
    errno = 0;
    handle.fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    return handle.fd < 0 ? last_error() : std::error_code();
}

std::error_code write_spool(SpoolHandle& handle, const char* data, std::size_t size) {
    while (size > 0) {
        const unsigned n = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        errno = 0;
        const int got = ::_write(handle.fd, data, n);
        if (got <= 0) return last_error();
        data += got;
        size -= static_cast<std::size_t>(got);
        handle.written += static_cast<std::uint64_t>(got);
    }
    return {};
}

// _commit holds the file's lock for the whole flush, which would stall the writes beside it.
std::error_code settle_spool(int, std::uint64_t, std::uint64_t) {
    return {};
}

std::error_code finish_spool(SpoolHandle& handle) {
    if (handle.fd < 0) return {};
    errno = 0;
    const std::error_code flushed = ::_commit(handle.fd) != 0 ? last_error() : std::error_code();
    const std::error_code closed = close_spool(handle);
    return flushed ? flushed : closed;
}

std::error_code close_spool(SpoolHandle& handle) {
    if (handle.fd < 0) return {};
    errno = 0;
    const int rc = ::_close(handle.fd);
    handle.fd = -1;
    return rc != 0 ? last_error() : std::error_code();
}

}  // namespace gw::platform
