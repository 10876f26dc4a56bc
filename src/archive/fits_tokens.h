#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace gw {

// The 31 words that never become word tokens.
extern const std::set<std::string, std::less<>> STOPWORDS;

// Candidate catalogue tokens of an object or file name, lower case, distinct, in order:
// designations ("NGC 7000" -> ngc7000, "Sh2-155" -> sh2-155), then words of four or more
// letters that are not stop words, then adjacent words joined in pairs and in triples.
std::vector<std::string> extract_object_tokens(const Json& value);

}  // namespace gw
