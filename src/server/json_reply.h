#pragma once
#include "common/json.h"
#include "server/http_types.h"

namespace gw {

// The compact JSON reply of reply_json, byte for byte, for replies that hold many numbers (night,
// detail, catalogue): written by the fast writer, which empties `value` as it goes so that a large
// document is freed while it is written. A non-finite number fails as in reply_json.
void reply_json_fast(Reply& res, Json& value, int status = 200);

}  // namespace gw
