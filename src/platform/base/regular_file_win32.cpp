#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/regular_file.h"

namespace gw::platform {

namespace {

constexpr std::size_t PIECE = 65536;

std::error_code last_error() {
    return {errno ? errno : EIO, std::generic_category()};
}

}  // namespace

// Opening a named pipe or device name through a path does not wait here; the descriptor's type
// is still checked so that only regular files are read.
std::error_code read_regular_head(const std::filesystem::path& path, std::size_t max_bytes,
                                  std::string& out) {
    out.clear();
    errno = 0;
    const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return last_error();
    std::error_code ec;
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0)
        ec = last_error();
    else if ((st.st_mode & _S_IFMT) != _S_IFREG)
        ec = std::make_error_code(std::errc::invalid_argument);
    while (!ec && out.size() < max_bytes) {
        const std::size_t old = out.size();
        const auto want = static_cast<unsigned>(std::min(PIECE, max_bytes - old));
        out.resize(old + want);
        const int got = ::_read(fd, out.data() + old, want);
        if (got < 0) ec = last_error();
        out.resize(old + static_cast<std::size_t>(std::max(got, 0)));
        if (got <= 0) break;
    }
    ::_close(fd);
    if (ec) out.clear();
    return ec;
}

}  // namespace gw::platform
#endif
