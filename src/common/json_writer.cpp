#include "common/json_writer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace gw {

namespace {

// Above this the decimal of k / 100 may have more digits than fit the fixed form.
constexpr double FAST_LIMIT = 1e7;

bool plain_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    return true;
}

void write_string(const std::string& s, std::string& out) {
    if (plain_ascii(s)) {
        out += '"';
        out += s;
        out += '"';
    } else {
        out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// When v is the double nearest to k / 100 for a whole k, the shortest text that reads back as v
// is the decimal of k / 100 with trailing zeros dropped (one kept after the point): no other
// decimal with as few digits lies within half a unit in the last place of v.
bool write_two_decimals(double v, std::string& out) {
    if (!(std::fabs(v) < FAST_LIMIT)) return false;
    const long long k = std::llround(v * 100.0);
    if (k == 0 || static_cast<double>(k) / 100.0 != v) return false;
    const unsigned long long a = static_cast<unsigned long long>(k < 0 ? -k : k);
    if (k < 0) out += '-';
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, a / 100);
    out.append(buf, res.ptr);
    const unsigned frac = static_cast<unsigned>(a % 100);
    out += '.';
    out += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
    return true;
}

void write_float(double v, std::string& out) {
    if (!std::isfinite(v)) throw std::domain_error("Out of range float values are not JSON compliant");
    if (v == 0.0) {
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    if (write_two_decimals(v, out)) return;
    char buf[64];
    char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

template <typename Int>
void write_int(Int v, std::string& out) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

void write_compact(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            write_int(value.get<std::int64_t>(), out);
            return;
        case Json::value_t::number_unsigned:
            write_int(value.get<std::uint64_t>(), out);
            return;
        case Json::value_t::number_float:
            write_float(value.get<double>(), out);
            return;
        case Json::value_t::string:
            write_string(value.get_ref<const std::string&>(), out);
            return;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& item : value.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                write_compact(item, out);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                write_string(key, out);
                out += ':';
                write_compact(item, out);
            }
            out += '}';
            return;
        }
        default:
            out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
    }
}

std::string dump_compact_fast(const Json& value) {
    std::string out;
    write_compact(value, out);
    return out;
}

}  // namespace gw
