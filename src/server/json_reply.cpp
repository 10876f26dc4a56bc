/*
 * Writes the value as compact JSON with the consuming writer and sets it as the reply body.
 */
#include "server/json_reply.h"

#include "common/json_writer.h"

namespace gw {

void reply_json_fast(Reply& res, Json& value, int status) {
    std::string text = dump_compact_release(value);
    res.status = status;
    res.set_text(std::move(text), "application/json");
}

}  // namespace gw
