#include "common/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "common/json_numbers.h"

namespace gw {

namespace {

// Above this the decimal of k / 100 may have more digits than fit the fixed form.
constexpr double FAST_LIMIT = 1e7;
// Room for any number: sign, 17 digits, point, exponent.
constexpr std::size_t NUMBER_ROOM = 32;

// Text written as it stands: printable ASCII without quote or backslash; the compact form also
// keeps DEL, which the ASCII-only forms escape.
bool plain(std::string_view s, bool ascii_only) {
    const unsigned char last = ascii_only ? 0x7E : 0x7F;
    for (unsigned char c : s)
        if (c < 0x20 || c > last || c == '"' || c == '\\') return false;
    return true;
}

// When v is the double nearest to k / 100 for a whole k, the shortest text that reads back as v
// is the decimal of k / 100 with trailing zeros dropped (one kept after the point): no other
// decimal with as few digits lies within half a unit in the last place of v. The common case
// after rounding skips the general shortest-digits search.
char* write_two_decimals(double v, char* p) {
    if (!(std::fabs(v) < FAST_LIMIT)) return nullptr;
    const double scaled = v * 100.0;
    const auto k = static_cast<long long>(scaled + (scaled < 0 ? -0.5 : 0.5));
    if (k == 0 || static_cast<double>(k) / 100.0 != v) return nullptr;
    const unsigned long long a = static_cast<unsigned long long>(k < 0 ? -k : k);
    if (k < 0) *p++ = '-';
    p = std::to_chars(p, p + 24, a / 100).ptr;
    const unsigned frac = static_cast<unsigned>(a % 100);
    *p++ = '.';
    *p++ = static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) *p++ = static_cast<char>('0' + frac % 10);
    return p;
}

}  // namespace

JsonWriter::JsonWriter(JsonStyle style, std::string out)
    : s_(std::move(out)), pos_(s_.size()), style_(style) {}

void JsonWriter::reserve(std::size_t n) {
    s_.reserve(pos_ + n);
}

// The text is written into the string's own characters past its end mark, which moves ahead in
// steps. Within the capacity a step is small, so that the characters it clears are still in
// the cache when they are written; beyond it the capacity doubles.
void JsonWriter::grow(std::size_t n) {
    constexpr std::size_t STEP = 64 * 1024;
    if (pos_ + n > s_.capacity()) s_.reserve(std::max(s_.capacity() * 2, pos_ + n + STEP));
    s_.resize(std::min(pos_ + n + STEP, s_.capacity()));
}

std::string JsonWriter::take() && {
    s_.resize(pos_);
    return std::move(s_);
}

void JsonWriter::newline_indent(std::size_t depth) {
    char* p = room(depth + 1);
    *p = '\n';
    std::memset(p + 1, ' ', depth);
    pos_ += depth + 1;
}

void JsonWriter::separate() {
    if (empty_.empty()) return;
    if (!empty_.back()) put(style_ == JsonStyle::stored ? std::string_view(", ") : ",");
    empty_.back() = false;
    if (style_ == JsonStyle::indented) newline_indent(empty_.size());
}

void JsonWriter::open(char c) {
    put(c);
    empty_.push_back(true);
}

void JsonWriter::close(char c) {
    const bool was_empty = empty_.back();
    empty_.pop_back();
    if (style_ == JsonStyle::indented && !was_empty) newline_indent(empty_.size());
    put(c);
}

void JsonWriter::key(std::string_view k) {
    separate();
    text(k);
    put(style_ == JsonStyle::compact ? std::string_view(":") : ": ");
}

void JsonWriter::integer(std::int64_t v) {
    char* p = room(NUMBER_ROOM);
    advance(std::to_chars(p, p + NUMBER_ROOM, v).ptr);
}

void JsonWriter::unsigned_integer(std::uint64_t v) {
    char* p = room(NUMBER_ROOM);
    advance(std::to_chars(p, p + NUMBER_ROOM, v).ptr);
}

void JsonWriter::real(double v) {
    if (!std::isfinite(v)) {
        // Replies refuse what JSON cannot hold; the other forms write null, as the JSON library
        // does.
        if (style_ == JsonStyle::compact)
            throw std::domain_error("Out of range float values are not JSON compliant");
        null();
        return;
    }
    char* p = room(NUMBER_ROOM);
    if (v == 0.0) {
        put(std::signbit(v) ? std::string_view("-0.0") : std::string_view("0.0"));
    } else if (char* end = write_two_decimals(v, p)) {
        advance(end);
    } else {
        advance(write_real(p, v));
    }
}

void JsonWriter::text(std::string_view s) {
    if (style_ == JsonStyle::compact)
        text_as<JsonStyle::compact>(s);
    else
        text_as<JsonStyle::stored>(s);
}

template <JsonStyle S>
void JsonWriter::text_as(std::string_view s) {
    constexpr bool ascii_only = S != JsonStyle::compact;
    if (plain(s, ascii_only)) {
        char* p = room(s.size() + 2);
        *p++ = '"';
        std::memcpy(p, s.data(), s.size());
        p += s.size();
        *p++ = '"';
        advance(p);
        return;
    }
    // Escapes, non-ASCII and invalid UTF-8 exactly as the JSON library writes them.
    put(Json(std::string(s)).dump(-1, ' ', ascii_only, Json::error_handler_t::replace));
}

// `J` is `const Json` to leave the document alone, or `Json` to empty every array and object once
// it is written: clearing them leaf first is far cheaper than freeing the whole tree at the end.
// A whole document keeps its place in local flags rather than in `empty_`: most of a large
// document is arrays of numbers, where that bookkeeping would cost as much as the numbers.
template <JsonStyle S, typename J>
void JsonWriter::walk(J& v, std::size_t depth) {
    constexpr bool consume = !std::is_const_v<J>;
    constexpr bool indented = S == JsonStyle::indented;
    constexpr std::string_view comma = S == JsonStyle::stored ? ", " : ",";
    constexpr std::string_view colon = S == JsonStyle::compact ? ":" : ": ";
    switch (v.type()) {
        case Json::value_t::null:
            null();
            return;
        case Json::value_t::boolean:
            boolean(v.template get<bool>());
            return;
        case Json::value_t::number_integer:
            integer(v.template get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            unsigned_integer(v.template get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            real(v.template get<double>());
            return;
        case Json::value_t::string:
            text_as<S>(v.template get_ref<const std::string&>());
            return;
        case Json::value_t::array: {
            auto& items = v.template get_ref<
                std::conditional_t<consume, Json::array_t&, const Json::array_t&>>();
            put('[');
            bool first = true;
            for (auto& x : items) {
                if (!first) put(comma);
                first = false;
                if constexpr (indented) newline_indent(depth + 1);
                walk<S>(x, depth + 1);
            }
            if (indented && !first) newline_indent(depth);
            put(']');
            if constexpr (consume) items.clear();
            return;
        }
        case Json::value_t::object: {
            auto& members = v.template get_ref<
                std::conditional_t<consume, Json::object_t&, const Json::object_t&>>();
            put('{');
            bool first = true;
            for (auto& [k, x] : members) {
                if (!first) put(comma);
                first = false;
                if constexpr (indented) newline_indent(depth + 1);
                text_as<S>(k);
                put(colon);
                walk<S>(x, depth + 1);
            }
            if (indented && !first) newline_indent(depth);
            put('}');
            if constexpr (consume) members.clear();
            return;
        }
        default:
            put(v.dump(-1, ' ', S != JsonStyle::compact, Json::error_handler_t::replace));
            return;
    }
}

template <typename J>
void JsonWriter::walk_any(J& v) {
    switch (style_) {
        case JsonStyle::compact:
            return walk<JsonStyle::compact>(v, empty_.size());
        case JsonStyle::stored:
            return walk<JsonStyle::stored>(v, empty_.size());
        case JsonStyle::indented:
            return walk<JsonStyle::indented>(v, empty_.size());
    }
}

void JsonWriter::value(const Json& v) {
    walk_any(v);
}

void JsonWriter::release(Json& v) {
    walk_any(v);
    v = Json();
}

std::string dump_compact_release(Json& value) {
    JsonWriter w(JsonStyle::compact);
    w.release(value);
    return std::move(w).take();
}

}  // namespace gw
