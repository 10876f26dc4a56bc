#pragma once
#include <string>

#include "common/json.h"

namespace gw {

// The reply form of dump_compact, byte for byte, written faster for documents that hold many
// numbers (the night payload): numbers with at most two decimals, the usual case after
// rounding, skip the general shortest-digits search, and plain ASCII text is copied as it is.
// Everything else goes through nlohmann's own writer. Throws std::domain_error when a number
// is not finite.
std::string dump_compact_fast(const Json& value);
// Appends the text to `out`.
void write_compact(const Json& value, std::string& out);

}  // namespace gw
