#include "server/json_reply.h"

#include "common/json_writer.h"

namespace gw {

void reply_json_fast(httplib::Response& res, Json& value, int status) {
    std::string text = dump_compact_release(value);
    res.status = status;
    res.headers.erase("Content-Type");
    res.set_content(std::move(text), "application/json");
}

}  // namespace gw
