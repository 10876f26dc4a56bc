/*
 * Writes JSON text straight onto the end of a string the caller owns, in a compact form or an
 * indented form. A stack holds one flag per open container, recording whether anything has been
 * written in it yet. key and item must come before each member or element, because they add the
 * comma and, in the indented form, a newline with one space per open level. Begin and end calls
 * must pair up. Strings, numbers and non-finite reals are written to match the JSON library's own
 * dump.
 */
#include "archive/imglib_writer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/json_numbers.h"

namespace gw::imglib_detail {

namespace {

// Text that both forms write as it stands: printable ASCII without quote or backslash (DEL is
// escaped by the ASCII-only form).
bool plain(std::string_view s) {
    // The unsigned type makes bytes of 0x80 and above compare as high, so non-ASCII text leaves
    // the fast path.
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    return true;
}

}  // namespace

void PayloadWriter::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth, ' ');
}

void PayloadWriter::separate() {
    // A value at top level needs no separator.
    if (empty_.empty()) return;
    // The first entry in a container gets no comma, but the indented form still starts it on a new
    // line.
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    if (indented_) newline_indent(empty_.size());
}

void PayloadWriter::open(char c) {
    out_ += c;
    empty_.push_back(true);
}

void PayloadWriter::close(char c) {
    // An empty container closes as {} or [] with no newline in between.
    const bool was_empty = empty_.back();
    empty_.pop_back();
    // Placed after the pop, so the closing bracket is indented to the enclosing depth.
    if (indented_ && !was_empty) newline_indent(empty_.size());
    out_ += c;
}

void PayloadWriter::key(std::string_view k) {
    separate();
    text(k);
    out_ += indented_ ? ": " : ":";
}

void PayloadWriter::integer(std::int64_t v) {
    char buf[24];
    // 24 bytes hold any 64-bit value (at most 20 characters with the sign).
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void PayloadWriter::unsigned_integer(std::uint64_t v) {
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void PayloadWriter::real(double v) {
    if (!std::isfinite(v)) {
        // The reply form refuses what JSON cannot hold; the download form writes null, as the
        // JSON library does.
        if (!indented_) throw std::domain_error("Out of range float values are not JSON compliant");
        null();
        return;
    }
    char buf[40];
    out_.append(buf, write_real(buf, v));
}

void PayloadWriter::text(std::string_view s) {
    if (plain(s)) {
        out_ += '"';
        out_ += s;
        out_ += '"';
        return;
    }
    // Escapes, non-ASCII and invalid UTF-8 exactly as the JSON library writes them.
    out_ += Json(std::string(s)).dump(-1, ' ', indented_, Json::error_handler_t::replace);
}

void PayloadWriter::cell(const ImageTable& table, const Cell& c) {
    switch (c.kind) {
        case Cell::Kind::integer:
            integer(c.integer);
            return;
        case Cell::Kind::real:
            real(c.real);
            return;
        case Cell::Kind::text:
            text(table.text_of(c));
            return;
        // Any other cell kind is written as null.
        default:
            null();
            return;
    }
}

void PayloadWriter::json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean:
            boolean(v.get<bool>());
            return;
        // Signed and unsigned integers are kept apart so that unsigned values above the int64
        // maximum are written exactly.
        case Json::value_t::number_integer:
            integer(v.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            unsigned_integer(v.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            real(v.get<double>());
            return;
        case Json::value_t::string:
            text(v.get_ref<const std::string&>());
            return;
        case Json::value_t::array:
            begin_array();
            for (const auto& x : v) {
                item();
                json(x);
            }
            end_array();
            return;
        case Json::value_t::object:
            begin_object();
            // Members come out in the order the Json object iterates them.
            for (const auto& [k, x] : v.items()) {
                key(k);
                json(x);
            }
            end_object();
            return;
        // Null and any other value type are written as null.
        default:
            null();
            return;
    }
}

}  // namespace gw::imglib_detail
