#pragma once
// Reading the entries of a setup bundle: members by name, with the fallbacks of the import.
#include <optional>
#include <stdexcept>
#include <string>

#include "common/json.h"
#include "store/text_form.h"

namespace gw {

// The member's value, or `fallback` when the member is missing (a null stays null).
inline Json entry_value(const Json& entry, const char* key, const Json& fallback) {
    const auto it = entry.find(key);
    return it != entry.end() ? *it : fallback;
}

inline const Json& entry_object(const Json& entry) {
    if (!entry.is_object()) throw std::runtime_error("setup bundle entry is not an object");
    return entry;
}

// An id or file name: a number counts in its text form.
inline std::optional<std::string> entry_text(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end()) return std::nullopt;
    return name_text(*it);
}

}  // namespace gw
