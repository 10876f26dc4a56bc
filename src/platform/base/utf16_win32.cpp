/*
 * Converts between UTF-8 and UTF-16 in two passes. The first asks the Windows API for the output
 * length; the second converts into a string of exactly that size.
 */
#include "platform/base/utf16.h"

#include <windows.h>

namespace gw {

std::wstring to_utf16(std::string_view text) {
    // Empty text returns at once, because the API rejects a zero input length.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

std::string from_utf16(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace gw
