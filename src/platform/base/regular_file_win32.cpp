#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/base/regular_file.h"

namespace gw::platform {

namespace {

std::error_code last_error() {
    return {errno ? errno : EIO, std::generic_category()};
}

}  // namespace

// Opening a named pipe or device name through a path does not wait here; the descriptor's type
// is still checked so that only regular files are read.
std::error_code read_regular_pieces(const std::filesystem::path& path, std::uint64_t max_bytes,
                                    std::size_t piece,
                                    const std::function<bool(const char*, std::size_t)>& sink) {
    errno = 0;
    const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return last_error();
    std::error_code ec;
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0)
        ec = last_error();
    else if ((st.st_mode & _S_IFMT) != _S_IFREG)
        ec = std::make_error_code(std::errc::invalid_argument);
    piece = std::min<std::size_t>(piece, 1u << 30);  // _read takes an unsigned count
    std::unique_ptr<char[]> buffer;
    if (!ec) buffer = std::make_unique<char[]>(piece);
    for (std::uint64_t done = 0; !ec && done < max_bytes;) {
        const auto want = static_cast<unsigned>(std::min<std::uint64_t>(piece, max_bytes - done));
        const int got = ::_read(fd, buffer.get(), want);
        if (got < 0) ec = last_error();
        if (got <= 0) break;
        done += static_cast<std::uint64_t>(got);
        if (!sink(buffer.get(), static_cast<std::size_t>(got)))
            ec = std::make_error_code(std::errc::operation_canceled);
    }
    ::_close(fd);
    return ec;
}

}  // namespace gw::platform
#endif
