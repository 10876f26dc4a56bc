#pragma once
// The program's one JSON writer, streaming, in the three forms it writes:
// - compact: replies. No blanks, text as UTF-8; a number that is not finite fails with
//   std::domain_error.
// - stored: the one-line form kept in the database and in backups. ", " and ": ", non-ASCII
//   written as \u escapes, a number that is not finite as null.
// - indented: downloads. One blank per level, ": ", non-ASCII written as \u escapes, a number
//   that is not finite as null.
// Reals take their shortest round-trip form with plain digits up to 1e16 (common/json_numbers.h);
// escapes, and invalid UTF-8 replaced by U+FFFD, are written as nlohmann's own writer does, so
// that a text parsed and written again comes out the same.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace gw {

enum class JsonStyle { compact, stored, indented };

class JsonWriter {
  public:
    // Writes after what `out` already holds.
    explicit JsonWriter(JsonStyle style, std::string out = {});
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Room for this many more characters at once, for a caller that knows the size.
    void reserve(std::size_t n);

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // A member's key; its value follows.
    void key(std::string_view k);
    // An array element's place; its value follows.
    void item() { separate(); }

    void null() { put("null"); }
    void boolean(bool v) { put(v ? std::string_view("true") : std::string_view("false")); }
    void integer(std::int64_t v);
    void unsigned_integer(std::uint64_t v);
    void real(double v);
    void text(std::string_view s);
    // A whole document.
    void value(const Json& v);
    // The same text; `v` is left null, its arrays and objects emptied as they are written, which
    // frees a large document at a fraction of the cost of destroying it whole afterwards (after a
    // failure it is left partly emptied).
    void release(Json& v);

    // The text written.
    std::string take() &&;

  private:
    template <typename J>
    void walk_any(J& v);
    template <JsonStyle S, typename J>
    void walk(J& v, std::size_t depth);
    // Text in the escaping of style S (stored and indented escape alike).
    template <JsonStyle S>
    void text_as(std::string_view s);
    void open(char c);
    void close(char c);
    void separate();
    void newline_indent(std::size_t depth);

    // Space for n more characters at the write position.
    char* room(std::size_t n) {
        if (pos_ + n > s_.size()) grow(n);
        return s_.data() + pos_;
    }
    void grow(std::size_t n);
    void advance(char* end) { pos_ = static_cast<std::size_t>(end - s_.data()); }
    void put(char c) { *room(1) = c, ++pos_; }
    void put(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        pos_ += text.size();
    }

    std::string s_;
    std::size_t pos_;  // where the text ends: s_ runs on past it
    const JsonStyle style_;
    std::vector<bool> empty_;  // per open container: nothing written in it yet
};

// The compact form of `value`, which is left null (see JsonWriter::release).
std::string dump_compact_release(Json& value);

}  // namespace gw
