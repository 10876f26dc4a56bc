/*
 * Decodes percent escapes and splits query text into decoded name-value pairs, keeping repeated
 * names in order.
 */
#include "server/url_decode.h"

namespace gw {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string url_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: "%4" at the end stays literal, and so does "%zz".
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // A '+' decoded from "%2B" skips the plus rule below and stays '+'.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plus_is_space && c == '+' ? ' ' : c;
    }
    return out;
}

std::multimap<std::string, std::string> parse_query(std::string_view query) {
    std::multimap<std::string, std::string> params;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pieces from "&&" or a trailing '&' are dropped.
        if (piece.empty()) continue;
        // Splits at the first '=' only: "x=1=2" gives x with value "1=2".
        const std::size_t eq = piece.find('=');
        const std::string_view name = piece.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        // The multimap keeps equal names in insertion order, which query_raw relies on to take the
        // last one.
        params.emplace(url_decode(name, true), url_decode(value, true));
    }
    return params;
}

}  // namespace gw
