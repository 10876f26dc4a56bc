#pragma once
#include <string>
#include <string_view>

// Text between the program's UTF-8 and the UTF-16 of the Windows API (Windows builds only).
namespace gw {

std::wstring to_utf16(std::string_view text);
std::string from_utf16(std::wstring_view text);

}  // namespace gw
