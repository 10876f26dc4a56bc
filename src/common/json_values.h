#pragma once
#include <optional>
#include <string>

#include "common/json.h"

namespace gw {

// Typed values out of JSON values (a row as the store's query() gives it reads NULL as null),
// and back: an absent value is written as null.
inline std::string text_or_empty(const Json& v) {
    return v.is_string() ? v.get<std::string>() : std::string();
}

inline std::optional<std::string> text_or_none(const Json& v) {
    return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
}

inline std::optional<double> number_or_none(const Json& v) {
    return v.is_number() ? std::optional(v.get<double>()) : std::nullopt;
}

inline std::optional<long long> whole_or_none(const Json& v) {
    return v.is_number_integer() ? std::optional(v.get<long long>()) : std::nullopt;
}

template <typename T>
Json opt_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json();
}

}  // namespace gw
