#include "common/json_writer.h"

#include "common/json_numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace gw {

namespace {

// Above this the decimal of k / 100 may have more digits than fit the fixed form.
constexpr double FAST_LIMIT = 1e7;
// Room for any number: sign, 17 digits, point, exponent.
constexpr std::size_t NUMBER_ROOM = 32;

// The output text with a write position; grown by doubling, cut to size at the end.
class Out {
  public:
    explicit Out(std::string& s) : s_(s), pos_(s.size()) {}
    ~Out() { s_.resize(pos_); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    char* room(std::size_t n) {
        if (pos_ + n > s_.size()) s_.resize(std::max(s_.size() * 2, pos_ + n + 4096));
        return s_.data() + pos_;
    }
    void advance(char* end) { pos_ = static_cast<std::size_t>(end - s_.data()); }
    void put(char c) { *room(1) = c, ++pos_; }
    void put(const char* text, std::size_t n) {
        std::memcpy(room(n), text, n);
        pos_ += n;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }

  private:
    std::string& s_;
    std::size_t pos_;
};

bool plain_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    return true;
}

void write_string(const std::string& s, Out& out) {
    if (plain_ascii(s)) {
        char* p = out.room(s.size() + 2);
        *p++ = '"';
        std::memcpy(p, s.data(), s.size());
        p += s.size();
        *p++ = '"';
        out.advance(p);
    } else {
        out.put(Json(s).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// When v is the double nearest to k / 100 for a whole k, the shortest text that reads back as v
// is the decimal of k / 100 with trailing zeros dropped (one kept after the point): no other
// decimal with as few digits lies within half a unit in the last place of v.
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

void write_float(double v, Out& out) {
    if (!std::isfinite(v))
        throw std::domain_error("Out of range float values are not JSON compliant");
    char* p = out.room(NUMBER_ROOM);
    if (v == 0.0) {
        out.put(std::signbit(v) ? std::string_view("-0.0") : std::string_view("0.0"));
    } else if (char* end = write_two_decimals(v, p)) {
        out.advance(end);
    } else {
        out.advance(write_real(p, v));
    }
}

template <typename Int>
void write_int(Int v, Out& out) {
    char* p = out.room(NUMBER_ROOM);
    out.advance(std::to_chars(p, p + NUMBER_ROOM, v).ptr);
}

// `J` is `const Json` to leave the document alone, or `Json` to empty every array and object once
// it is written: clearing them leaf first is far cheaper than freeing the whole tree at the end.
template <typename J>
void write_value(J& value, Out& out) {
    constexpr bool consume = !std::is_const_v<J>;
    switch (value.type()) {
        case Json::value_t::null:
            out.put("null", 4);
            return;
        case Json::value_t::boolean:
            if (value.template get<bool>())
                out.put("true", 4);
            else
                out.put("false", 5);
            return;
        case Json::value_t::number_integer:
            write_int(value.template get<std::int64_t>(), out);
            return;
        case Json::value_t::number_unsigned:
            write_int(value.template get<std::uint64_t>(), out);
            return;
        case Json::value_t::number_float:
            write_float(value.template get<double>(), out);
            return;
        case Json::value_t::string:
            write_string(value.template get_ref<const std::string&>(), out);
            return;
        case Json::value_t::array: {
            out.put('[');
            bool first = true;
            auto& items = value.template get_ref<
                std::conditional_t<consume, Json::array_t&, const Json::array_t&>>();
            for (auto& item : items) {
                if (!first) out.put(',');
                first = false;
                write_value(item, out);
            }
            out.put(']');
            if constexpr (consume) items.clear();
            return;
        }
        case Json::value_t::object: {
            out.put('{');
            bool first = true;
            auto& members = value.template get_ref<
                std::conditional_t<consume, Json::object_t&, const Json::object_t&>>();
            for (auto& [key, item] : members) {
                if (!first) out.put(',');
                first = false;
                write_string(key, out);
                out.put(':');
                write_value(item, out);
            }
            out.put('}');
            if constexpr (consume) members.clear();
            return;
        }
        default:
            out.put(value.dump(-1, ' ', false, Json::error_handler_t::replace));
            return;
    }
}

}  // namespace

void write_compact(const Json& value, std::string& text) {
    Out out(text);
    write_value(value, out);
}

std::string dump_compact_fast(const Json& value) {
    std::string text;
    write_compact(value, text);
    return text;
}

std::string dump_compact_release(Json& value) {
    std::string text;
    {
        Out out(text);
        write_value(value, out);
    }
    value = Json();
    return text;
}

}  // namespace gw
