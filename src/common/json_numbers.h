#pragma once
#include <string>

namespace gw {

// Reals are written in their shortest round-trip form with plain digits from 1e-4 up to 1e16
// (a whole value keeping ".0") and with an exponent outside that band. nlohmann's number writer
// already does so except for 1e15 <= |x| < 1e16, which it writes with an exponent ("1e+15");
// that band is brought to plain digits here.

// Writes the real `v` (finite) at `first`, which has room for at least 32 characters; gives the
// end of the text.
char* write_real(char* first, double v);

}  // namespace gw
