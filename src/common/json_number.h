#pragma once
#include "common/json.h"

namespace gw {

// A JSON number that is a whole number (5 and 5.0 alike), placed against the range of long long.
enum class WholeFit { Fits, Above, Below, NotWhole };
// `out` holds the value when it fits. nlohmann keeps integers above the range as unsigned, and
// larger ones as floats.
WholeFit fit_whole(const Json& v, long long& out);

}  // namespace gw
