/*
 * Syncs a closed file by path: it is reopened for update, forced to disk with flush_to_disk and
 * closed, with either failure turned into an error code.
 */
#include "platform/file_sync.h"

#include <cerrno>
#include <cstdio>

#include "platform/base/os_files.h"

namespace gw {

std::error_code sync_file(const std::filesystem::path& path) {
    // "r+b" needs an existing file that can be written.
    std::FILE* file = open_file(path, "r+b");
    if (!file) return {errno ? errno : EIO, std::generic_category()};
    const int err = flush_to_disk(file);
    std::fclose(file);
    return err ? std::error_code(err, std::generic_category()) : std::error_code();
}

}  // namespace gw
