#include "common/json.h"

#include <cmath>
#include <stdexcept>

#include "common/json_numbers.h"

namespace gw {

bool all_finite(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_float:
            return std::isfinite(value.get<double>());
        case Json::value_t::array:
        case Json::value_t::object:
            for (const auto& item : value)
                if (!all_finite(item)) return false;
            return true;
        default:
            return true;
    }
}

std::string dump_compact(const Json& value) {
    if (!all_finite(value))
        throw std::domain_error("Out of range float values are not JSON compliant");
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    plain_e15_numbers(text);
    return text;
}

namespace {

void write_stored(const Json& value, std::string& out) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += Json(key).dump(-1, ' ', true, Json::error_handler_t::replace);
            out += ": ";
            write_stored(item, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ", ";
            first = false;
            write_stored(item, out);
        }
        out += ']';
    } else if (value.is_number_float() && std::isfinite(value.get<double>())) {
        char buffer[32];
        out.append(buffer, write_real(buffer, value.get<double>()));
    } else {
        out += value.dump(-1, ' ', true, Json::error_handler_t::replace);
    }
}

}  // namespace

std::string dump_stored(const Json& value) {
    std::string out;
    write_stored(value, out);
    return out;
}

std::string dump_indented(const Json& value) {
    std::string text = value.dump(1, ' ', true, Json::error_handler_t::replace);
    plain_e15_numbers(text);
    return text;
}

bool is_truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        default:
            return !value.empty();
    }
}

}  // namespace gw
