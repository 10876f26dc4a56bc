#pragma once
#include <filesystem>
#include <system_error>

namespace gw {

// Forces a closed file's bytes to the disk before it is renamed into place; gives the error.
std::error_code sync_file(const std::filesystem::path& path);

}  // namespace gw
