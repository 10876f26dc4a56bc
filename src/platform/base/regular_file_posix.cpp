/*
 * POSIX reading of a regular file in pieces. It opens without waiting, checks the descriptor's
 * type with fstat, then reads into one reused buffer. Each piece goes to the sink until max_bytes,
 * end of file, an error or the sink's refusal.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/base/regular_file.h"

namespace gw::platform {

namespace {

std::error_code last_error() {
    // A zero errno still yields EIO, so a failure never comes back as an empty code.
    return {errno ? errno : EIO, std::generic_category()};
}

}  // namespace

std::error_code read_regular_pieces(const std::filesystem::path& path, std::uint64_t max_bytes,
                                    std::size_t piece,
                                    const std::function<bool(const char*, std::size_t)>& sink) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code ec;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ec = last_error();
    else if (!S_ISREG(st.st_mode))
        ec = std::make_error_code(std::errc::invalid_argument);
    std::unique_ptr<char[]> buffer;
    // The buffer is allocated only once the file is known to be regular.
    if (!ec) buffer = std::make_unique<char[]>(piece);
    for (std::uint64_t done = 0; !ec && done < max_bytes;) {
        // For example, with piece 65536 and max_bytes 100000, reads ask for 65536 bytes and then
        // 34464.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece, max_bytes - done));
        const ssize_t got = ::read(fd, buffer.get(), want);
        // A read interrupted by a signal is retried without counting.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ec = last_error();
        // A read of 0 is end of file, so the loop ends without error even if fewer than max_bytes
        // arrived.
        if (got <= 0) break;
        done += static_cast<std::uint64_t>(got);
        if (!sink(buffer.get(), static_cast<std::size_t>(got)))
            ec = std::make_error_code(std::errc::operation_canceled);
    }
    ::close(fd);
    return ec;
}

}  // namespace gw::platform
#endif
