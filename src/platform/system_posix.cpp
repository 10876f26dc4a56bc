/*
 * POSIX lookups of the running executable and of the home directory, plus repair of closed
 * standard output and error descriptors.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace gw::platform {

std::filesystem::path executable_path() {
    std::error_code ec;
    auto p = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot locate the running executable: " + ec.message());
    return p;
}

std::filesystem::path home_dir() {
    // A HOME variable that is set and not empty wins; the password database is the fallback.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    throw std::runtime_error("cannot determine the home directory");
}

void ensure_std_streams() {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = ::open("/dev/null", O_WRONLY);
        // open returns the lowest free descriptor, so when fd itself is closed the open can land
        // right on it, and then no dup2 is needed.
        if (null_fd < 0 || null_fd == fd) continue;
        ::dup2(null_fd, fd);
        ::close(null_fd);
    }
}

}  // namespace gw::platform
