#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/json_values.h"

namespace gw {

// Small readers and writers of record members shared by the ingest and the re-index.

// Object names are cut to this many characters wherever a record gets one (ingest, re-index,
// the library's rename and link).
inline constexpr std::size_t MAX_NAME_CHARS = 120;

// A text member, or empty text when it is missing or not text.
inline std::string text_of(const Json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace gw
