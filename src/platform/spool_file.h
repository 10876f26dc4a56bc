#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace gw::platform {

// Spool files of uploads, written on one thread and flushed behind on another. Where the
// system allows it (Linux), the write-back of each piece starts as soon as it is written, and
// settle_spool, called beside the writes, puts what was written on the disk and drops it from
// the file cache. A gigabyte so goes to the disk while it arrives, never filling the cache with
// dirty pages, and the flush at the end has only the last pieces left. (Measured on a virtual
// machine: with the write-back started but one flush at the end, that flush alone took
// 0.2-0.5 s per gigabyte; flushed behind in 32 MiB steps, a few milliseconds.)
struct SpoolHandle {
    int fd = -1;
    std::uint64_t written = 0;  // bytes written so far
    std::uint64_t started = 0;  // write-back asked for up to here
};

// Creates `path` for writing; it must not exist yet (no name is reused and no link planted
// there is followed). Gives the error, or none and the handle.
std::error_code create_spool_file(const std::filesystem::path& path, SpoolHandle& handle);
// Writes all `size` bytes.
std::error_code write_spool(SpoolHandle& handle, const char* data, std::size_t size);
// Flushes what has been written to the file `fd` to the disk and drops the bytes from `from` up
// to `upto` from the file cache. May run on another thread while write_spool goes on; the file
// must stay open until it returns. Where the system cannot flush beside writes (Windows, whose
// C library holds a file's lock for the whole flush), it does nothing and the final flush does
// the work.
std::error_code settle_spool(int fd, std::uint64_t from, std::uint64_t upto);
// Flushes the file to the disk and closes it: a frame is on the disk before it is filed.
// Gives the first error.
std::error_code finish_spool(SpoolHandle& handle);
// Closes the file without flushing it (it is being thrown away); also after a failure.
std::error_code close_spool(SpoolHandle& handle);

}  // namespace gw::platform
