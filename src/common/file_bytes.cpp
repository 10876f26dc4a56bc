/*
 * Reads a whole file into a string in binary mode, so no line endings are translated.
 */
#include "common/file_bytes.h"

#include <fstream>
#include <iterator>

namespace gw {

std::optional<std::string> read_file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only an I/O error sets badbit; reaching the end of the file does not.
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace gw
