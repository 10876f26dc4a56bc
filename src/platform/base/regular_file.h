#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace gw::platform {

// Reads up to `max_bytes` from the start of `path` into `out`, only when it is a regular file,
// as checked on the opened descriptor: a FIFO, device or socket put in a file's place between
// a directory walk and the read is refused at once (std::errc::invalid_argument) rather than
// blocking the reader, since opening never waits for a writer. Gives the error, or none.
std::error_code read_regular_head(const std::filesystem::path& path, std::size_t max_bytes,
                                  std::string& out);

}  // namespace gw::platform
