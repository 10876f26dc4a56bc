/*
 * Windows forms of the file calls, with paths passed as UTF-16. open_file sends modes containing
 * "x" to create_exclusive and all others to _wfopen. flush_to_disk reaches the OS handle under the
 * C stream, and same_entry_name compares names case-blind.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <string>

#include "platform/base/os_files.h"

namespace gw {

namespace {

// The C runtime's _wfopen knows no "x": an exclusive creation opens the descriptor itself.
std::FILE* create_exclusive(const std::filesystem::path& path, const char* mode) {
    // _O_EXCL with _O_CREAT fails when anything already exists at the path, and _O_NOINHERIT keeps
    // the descriptor out of child processes.
    int flags = _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
    flags |= std::strchr(mode, '+') ? _O_RDWR : _O_WRONLY;
    const int fd = ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    // The stream mode follows the descriptor's access, read-write for "+" and otherwise
    // write-only; if no stream is made, the descriptor is closed here because nothing else owns
    // it.
    std::FILE* file = ::_fdopen(fd, std::strchr(mode, '+') ? "w+b" : "wb");
    if (!file) ::_close(fd);
    return file;
}

}  // namespace

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    if (std::strchr(mode, 'x')) return create_exclusive(path, mode);
    // Each byte is widened as is, which holds for ASCII mode letters.
    const std::wstring wide_mode(mode, mode + std::strlen(mode));
    return ::_wfopen(path.c_str(), wide_mode.c_str());
}

int flush_to_disk(std::FILE* file) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    return ::FlushFileBuffers(handle) ? 0 : EIO;
}

bool same_entry_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    // Lengths must match first, because the loop compares unit by unit with towlower.
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::towlower(x[i]) != std::towlower(y[i])) return false;
    return true;
}

}  // namespace gw
