/*
 * Collects the head of a regular file into a string by running read_regular_pieces with 64 KiB
 * pieces and a sink that never stops it.
 */
#include "platform/base/regular_file.h"

namespace gw::platform {

std::error_code read_regular_head(const std::filesystem::path& path, std::size_t max_bytes,
                                  std::string& out) {
    out.clear();
    const auto ec = read_regular_pieces(path, max_bytes, std::size_t{65536},
                                        [&](const char* data, std::size_t n) {
                                            out.append(data, n);
                                            return true;
                                        });
    // On any error, out is emptied so that no partial content is left behind.
    if (ec) out.clear();
    return ec;
}

}  // namespace gw::platform
