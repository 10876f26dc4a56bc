#pragma once
// A streaming JSON writer for the library payload, in the two forms the program sends: the
// compact reply (dump_compact) and the indented download (dump_indented), byte for byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "store/image_table.h"

namespace gw::imglib_detail {

class PayloadWriter {
  public:
    PayloadWriter(std::string& out, bool indented) : out_(out), indented_(indented) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // A member's key; its value follows.
    void key(std::string_view k);
    // An array element's place; its value follows.
    void item() { separate(); }

    void null() { out_ += "null"; }
    void boolean(bool v) { out_ += v ? "true" : "false"; }
    void integer(std::int64_t v);
    void unsigned_integer(std::uint64_t v);
    void real(double v);
    void text(std::string_view s);
    void cell(const ImageTable& table, const Cell& c);
    void json(const Json& v);

  private:
    void open(char c);
    void close(char c);
    void separate();
    void newline_indent(std::size_t depth);

    std::string& out_;
    bool indented_;
    std::vector<bool> empty_;  // per open container: nothing written in it yet
};

}  // namespace gw::imglib_detail
