#pragma once
#include <optional>
#include <string>

#include "common/json.h"

namespace gw {

// A stored value as plain text, the way a user would read it: text as it is, null as empty text,
// true/false as True/False, numbers in their shortest form, lists and maps as compact JSON.
std::string text_form(const Json& value);

// An identifier or file name from outside as text: a text as it is, a number in its text form
// (42 gives "42"); absent for anything else.
std::optional<std::string> name_text(const Json& value);

}  // namespace gw
