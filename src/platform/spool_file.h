#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace gw::platform {

// Spool files of uploads. Where the system allows it (Linux), a spool is written behind: the
// write-back of each piece starts as soon as it is written, and what lies more than a few MiB
// back is waited for and dropped from the file cache. A gigabyte so goes to the disk while it
// arrives, at the disk's pace, never filling the cache with dirty pages. (Measured on a virtual
// machine, a gigabyte written and flushed: 0.8-0.9 s so, 1.9-2.5 s through the cache with one
// flush at the end, 1.25-1.5 s around the cache.)
struct SpoolHandle {
    int fd = -1;
    std::uint64_t written = 0;  // bytes written so far
    std::uint64_t started = 0;  // write-back asked for up to here
    std::uint64_t settled = 0;  // on the disk and out of the cache up to here
};

// Creates `path` for writing; it must not exist yet (no name is reused and no link planted
// there is followed). Gives the error, or none and the handle.
std::error_code create_spool_file(const std::filesystem::path& path, SpoolHandle& handle);
// Writes all `size` bytes.
std::error_code write_spool(SpoolHandle& handle, const char* data, std::size_t size);
// Flushes the file to the disk and closes it: a frame is on the disk before it is filed.
// Gives the first error.
std::error_code finish_spool(SpoolHandle& handle);
// Closes the file without flushing it (it is being thrown away); also after a failure.
std::error_code close_spool(SpoolHandle& handle);

}  // namespace gw::platform
