#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace gw {

// Paths from and to the UTF-8 text the program keeps, sends and logs. On Windows a narrow
// std::string converts to a path through the C runtime's code page, which mangles every
// non-ASCII name (an archive folder under "C:\Users\Jürgen", a frame named "Mond_ü.fits"), so
// text crosses into paths and back only through these. On Linux they change nothing.
inline std::filesystem::path path_of_utf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8_of(const std::filesystem::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

// With forward slashes on every platform: the form stored for archive-relative paths.
inline std::string generic_utf8_of(const std::filesystem::path& p) {
    const std::u8string text = p.generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace gw
