#pragma once
#include <string>

#include "common/json.h"

namespace gw {

// The picture shown when an object has none: a 400 x 400 SVG document with a ring in the colour
// of the object's type and its first designation. The same object always gives the same bytes.
std::string placeholder_svg(const Json& obj);

}  // namespace gw
