#pragma once
// Helpers of the sessions over JSON records.
#include <string>

#include "common/json.h"

namespace gw::imglib_detail {

// A frame's exposure in seconds; 0 when it has none.
double exposure_of(const Json& image);
// Adds a frame to the roll-ups by frame type (empty counts as light) and by filter (empty
// counts as "?").
void add_to_rollups(Json& types, Json& filters, const Json& image);
// Rounds every roll-up entry's exposure to one decimal.
void round_rollup(Json& rollup);
// Text of a record's field; empty for null, missing or anything but text.
const std::string& text_field(const Json& rec, const char* key);

}  // namespace gw::imglib_detail
