#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace gw {

// The bytes of a file; absent when it cannot be opened or read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& p);

}  // namespace gw
