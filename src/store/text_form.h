#pragma once
#include <string>

#include "common/json.h"

namespace gw {

// A stored value as plain text, the way a user would read it: text as it is, null as empty text,
// true/false as True/False, numbers in their shortest form, lists and maps as compact JSON.
std::string text_form(const Json& value);

}  // namespace gw
