#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::error_code read_regular_head(const std::filesystem::path& path, std::size_t max_bytes,
                                  std::string& out) {
    out.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code ec;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ec = last_error();
    else if (!S_ISREG(st.st_mode))
        ec = std::make_error_code(std::errc::invalid_argument);
    while (!ec && out.size() < max_bytes) {
        const std::size_t old = out.size();
        const std::size_t want = std::min(PIECE, max_bytes - old);
        out.resize(old + want);
        const ssize_t got = ::read(fd, out.data() + old, want);
        if (got < 0 && errno == EINTR) {
            out.resize(old);
            continue;
        }
        if (got < 0) ec = last_error();
        out.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0) break;
    }
    ::close(fd);
    if (ec) out.clear();
    return ec;
}

}  // namespace gw::platform
#endif
