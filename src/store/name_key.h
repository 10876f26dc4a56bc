#pragma once
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/unicode.h"

namespace gw {

// Key under which names of unresolved objects are compared: lower-cased, every white-space
// character removed, nothing else normalized ("NGC 7000" and "ngc7000" share one; "M031" does
// not share "M31"'s). Anything but text gives empty text. The library's grouping, its edit and
// the renaming of image records all use this one function.
inline std::string name_key(std::string_view text) {
    return unicode_remove_space(unicode_lower(text));
}
inline std::string name_key(const std::string& text) {
    return name_key(std::string_view(text));
}
inline std::string name_key(const char* text) {
    return name_key(std::string_view(text));
}
inline std::string name_key(const Json& value) {
    return value.is_string() ? name_key(std::string_view(value.get_ref<const std::string&>()))
                             : std::string();
}

}  // namespace gw
