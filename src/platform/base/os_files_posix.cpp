/*
 * POSIX forms of the file calls: fopen takes the mode as is, fsync forces the descriptor's bytes
 * to disk, and names compare exactly.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/base/os_files.h"

namespace gw {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

int flush_to_disk(std::FILE* file) {
    return ::fsync(::fileno(file)) == 0 ? 0 : errno;
}

bool same_entry_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a == b;
}

}  // namespace gw
