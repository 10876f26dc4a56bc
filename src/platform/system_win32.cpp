/*
 * Windows versions of the executable path, the home directory and the standard-stream repair,
 * built on module, environment and shell known-folder calls.
 */
#include "platform/system.h"

// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace gw::platform {

std::filesystem::path executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw std::runtime_error("cannot locate the running executable");
        // A result equal to the buffer size means the path was cut short; the buffer doubles (260,
        // 520, 1040 characters) and the call repeats.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::error_code ec;
    auto p = std::filesystem::canonical(buffer, ec);
    // When the path cannot be made canonical, the unresolved module path is returned instead of an
    // exception.
    return ec ? std::filesystem::path(buffer) : p;
}

std::filesystem::path home_dir() {
    if (const wchar_t* home = _wgetenv(L"USERPROFILE"); home && *home) return home;
    PWSTR known = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known) == S_OK) {
        std::filesystem::path p(known);
        CoTaskMemFree(known);
        return p;
    }
    // The shell's buffer is released on the failure path as well; freeing a null pointer does
    // nothing.
    CoTaskMemFree(known);
    throw std::runtime_error("cannot determine the home directory");
}

// A program started without a console (from Explorer) has no valid standard streams.
void ensure_std_streams() {
    // A stream with no descriptor (a negative _fileno) is reopened on NUL, so later writes go
    // nowhere instead of failing.
    for (std::FILE* stream : {stdout, stderr})
        if (_fileno(stream) < 0) std::freopen("NUL", "w", stream);
}

}  // namespace gw::platform
