/*
 * Percent-encodes text for URLs with uppercase hex digits. form_encode builds query strings and
 * path_encode builds path segments; both use the same unreserved set and escape helper.
 */
#include "images/url_encoding.h"

namespace gw {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '~';
}

void append_escaped(std::string& out, unsigned char c) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '%';
    // High nibble, then low nibble: a slash (0x2F) becomes %2F.
    out += HEX[c >> 4];
    out += HEX[c & 15];
}

void append_form(std::string& out, std::string_view text) {
    for (const char ch : text) {
        // The unsigned cast keeps bytes above 127 from going negative, so each byte of a UTF-8
        // character is escaped separately.
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c))
            out += ch;
        else if (c == ' ')
            out += '+';
        else
            append_escaped(out, c);
    }
}

}  // namespace

std::string form_encode(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        // The separator goes before every pair but the first; an empty list gives an empty string.
        if (!out.empty()) out += '&';
        append_form(out, key);
        out += '=';
        append_form(out, value);
    }
    return out;
}

std::string path_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c) || c == '/')
            out += ch;
        else
            append_escaped(out, c);
    }
    return out;
}

}  // namespace gw
