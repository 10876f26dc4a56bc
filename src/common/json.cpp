/*
 * Maps each output form to a JsonWriter style through dump_as. The file also gives the truthiness
 * test used on JSON values.
 */
#include "common/json.h"

#include <utility>

#include "common/json_writer.h"

namespace gw {

namespace {

std::string dump_as(const Json& value, JsonStyle style) {
    JsonWriter w(style);
    w.value(value);
    // take() is callable only on an rvalue. It trims the buffer to the written length and hands it
    // over.
    return std::move(w).take();
}

}  // namespace

std::string dump_compact(const Json& value) {
    return dump_as(value, JsonStyle::compact);
}

std::string dump_stored(const Json& value) {
    return dump_as(value, JsonStyle::stored);
}

std::string dump_indented(const Json& value) {
    return dump_as(value, JsonStyle::indented);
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
        // Arrays and objects reach this case. They are false only when empty, so [0] is true.
        default:
            return !value.empty();
    }
}

}  // namespace gw
