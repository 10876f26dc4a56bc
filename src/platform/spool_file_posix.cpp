#include "platform/spool_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace gw::platform {

namespace {

std::error_code last_error() {
    return {errno ? errno : EIO, std::generic_category()};
}

}  // namespace

std::error_code create_spool_file(const std::filesystem::path& path, SpoolHandle& handle) {
    handle = {};
    handle.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (handle.fd < 0) return last_error();
#ifdef O_DIRECT
    // Uncached once the file exists: a file system without uncached writes (tmpfs before Linux
    // 6.6, some network file systems) refuses the flag here and the file stays cached. Asking
    // for it in open() instead would leave a created file behind on such a refusal.
    const int flags = ::fcntl(handle.fd, F_GETFL);
    if (flags >= 0 && ::fcntl(handle.fd, F_SETFL, flags | O_DIRECT) == 0) handle.uncached = true;
#endif
    return {};
}

std::error_code use_cache(SpoolHandle& handle) {
#ifdef O_DIRECT
    if (!handle.uncached) return {};
    const int flags = ::fcntl(handle.fd, F_GETFL);
    if (flags < 0 || ::fcntl(handle.fd, F_SETFL, flags & ~O_DIRECT) != 0) return last_error();
#endif
    handle.uncached = false;
    return {};
}

std::error_code write_spool(SpoolHandle& handle, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::write(handle.fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EINVAL && handle.uncached) {
            if (auto ec = use_cache(handle)) return ec;
            continue;
        }
        if (got <= 0) return last_error();
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return {};
}

std::error_code close_spool(SpoolHandle& handle) {
    if (handle.fd < 0) return {};
    const int rc = ::close(handle.fd);
    handle.fd = -1;
    return rc != 0 ? last_error() : std::error_code();
}

}  // namespace gw::platform
