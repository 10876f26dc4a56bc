#include "platform/file_sync.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace gw {

std::error_code sync_file(const std::filesystem::path& path) {
#ifdef _WIN32
    std::FILE* file = ::_wfopen(path.c_str(), L"r+b");
#else
    std::FILE* file = std::fopen(path.c_str(), "r+b");
#endif
    if (!file) return {errno ? errno : EIO, std::generic_category()};
#ifdef _WIN32
    const int rc = ::_commit(::_fileno(file));
#else
    const int rc = ::fsync(::fileno(file));
#endif
    const int err = rc != 0 ? (errno ? errno : EIO) : 0;
    std::fclose(file);
    return err ? std::error_code(err, std::generic_category()) : std::error_code();
}

}  // namespace gw
