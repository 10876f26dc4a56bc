#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace gw {

// Records are ordered JSON objects: members keep the order in which they were built.
using Json = nlohmann::ordered_json;

// The three forms the program writes, by JsonWriter (common/json_writer.h).
// Reply form: compact, UTF-8 unescaped. Throws std::domain_error when a number is not finite.
std::string dump_compact(const Json& value);

// Stored one-line form: ", " and ": " separators, non-ASCII written as \u escapes, a number that
// is not finite as null.
std::string dump_stored(const Json& value);

// Download form: indented one blank per level, non-ASCII written as \u escapes, a number that is
// not finite as null.
std::string dump_indented(const Json& value);

// Python-like truthiness: null, false, 0, "", [] and {} are false.
bool is_truthy(const Json& value);

}  // namespace gw
