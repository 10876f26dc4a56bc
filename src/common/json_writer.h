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
// The same text; `value` is left null, its arrays and objects emptied as they are written, which
// frees a large document at a fraction of the cost of destroying it whole afterwards (after a
// failure it is left partly emptied).
std::string dump_compact_release(Json& value);
// Appends the text to `out`.
void write_compact(const Json& value, std::string& out);

}  // namespace gw
