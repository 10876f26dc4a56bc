#pragma once
#include <cstddef>
#include <filesystem>
#include <system_error>

namespace gw::platform {

// Spool files of uploads are written around the system's file cache where the file system
// allows it: on a virtual machine copying a gigabyte into the cache cost ten times a `cp` of
// it, while uncached writes go to the disk at its own pace. Uncached writes take whole blocks
// of DIRECT_BLOCK bytes from memory aligned to DIRECT_BLOCK; the tail of a file is written
// cached after use_cache.
inline constexpr std::size_t DIRECT_BLOCK = 4096;

struct SpoolHandle {
    int fd = -1;
    bool uncached = false;  // writes must be whole aligned blocks
};

// Creates `path` for writing; it must not exist yet (no name is reused and no link planted
// there is followed). Gives the error, or none and the handle.
std::error_code create_spool_file(const std::filesystem::path& path, SpoolHandle& handle);
// Writes all `size` bytes; a file system that refuses an uncached write gets it cached.
std::error_code write_spool(SpoolHandle& handle, const char* data, std::size_t size);
// From now on writes go through the cache and may have any size.
std::error_code use_cache(SpoolHandle& handle);
// Closes the file (also after a failure); gives the error of the close.
std::error_code close_spool(SpoolHandle& handle);

}  // namespace gw::platform
