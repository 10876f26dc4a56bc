/*
 * Turns stored JSON values into plain text. text_form picks a form by JSON type. name_text lets
 * only text and numbers through and hands them to text_form.
 */
#include "store/text_form.h"

#include "common/numfmt.h"

namespace gw {

std::string text_form(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "";
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            // Floats go through shortest_text, so 2.5 is written without trailing zeros or noise
            // digits.
            return shortest_text(value.get<double>());
        default:
            // Only lists, maps and any other remaining types reach this dump. The replace handler
            // puts a replacement character where text is not valid UTF-8 instead of throwing, so
            // any value still yields text.
            return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

std::optional<std::string> name_text(const Json& value) {
    if (!value.is_string() && !value.is_number()) return std::nullopt;
    return text_form(value);
}

}  // namespace gw
