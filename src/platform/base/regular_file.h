#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace gw::platform {

// Reads up to `max_bytes` from the start of `path` into `out`, only when it is a regular file,
// as checked on the opened descriptor: a FIFO, device or socket put in a file's place between
// a directory walk and the read is refused at once (std::errc::invalid_argument) rather than
// blocking the reader, since opening never waits for a writer. Gives the error, or none.
std::error_code read_regular_head(const std::filesystem::path& path, std::size_t max_bytes,
                                  std::string& out);

// The piece size of the readers that go through whole frames (digests, star measurement).
inline constexpr std::size_t FILE_READ_PIECE = 1 << 20;

// Hands the bytes of `path` to `sink` in pieces of at most `piece` bytes, from the start, up to
// `max_bytes`, with the same regular-file check as read_regular_head; `sink` returning false stops
// the reading early (std::errc::operation_canceled). Gives the error, or none.
std::error_code read_regular_pieces(const std::filesystem::path& path, std::uint64_t max_bytes,
                                    std::size_t piece,
                                    const std::function<bool(const char*, std::size_t)>& sink);

}  // namespace gw::platform
