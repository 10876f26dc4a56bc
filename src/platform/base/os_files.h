#pragma once
#include <cstdio>
#include <filesystem>

// The few operating-system calls the lower layers need (common, store, archive, backup); the rest
// of the platform layer builds on them. Implemented per system in os_*_posix.cpp / os_*_win32.cpp.
namespace gw {

// fopen of `path` with `mode`; an "x" in the mode creates the file exclusively (never opening an
// existing one or following a link planted there). On Windows the path goes as UTF-16, so that any
// user or folder name opens. Null with errno set when it fails.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Forces the bytes written to an open file (fflush-ed) to the disk. 0, or the errno value.
int flush_to_disk(std::FILE* file);

// Whether two names within one folder name the same entry: the file system of Windows ignores
// case, the POSIX ones do not.
bool same_entry_name(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace gw
