#include "common/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace gw {

namespace {

bool all_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Steps over one character at `i`; invalid sequences give U+FFFD.
char32_t next_char(std::string_view text, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto pos = static_cast<int32_t>(i);
    UChar32 cp;
    U8_NEXT(bytes, pos, length, cp);
    i = static_cast<std::size_t>(pos);
    return cp < 0 ? 0xFFFD : static_cast<char32_t>(cp);
}

void append_char(std::string& out, char32_t cp) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
    if (error) return;
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string map_case(std::string_view text, bool upper) {
    if (all_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (upper)
        u.toUpper(icu::Locale::getRoot());
    else
        u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    return map_case(text, false);
}
std::string unicode_upper(std::string_view text) {
    return map_case(text, true);
}

bool is_unicode_space(char32_t cp) {
    return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

std::string unicode_trim(std::string_view text) {
    std::size_t begin = 0, end = 0, i = 0;
    bool seen = false;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t cp = next_char(text, i);
        if (is_unicode_space(cp)) continue;
        if (!seen) begin = start;
        seen = true;
        end = i;
    }
    return seen ? repair_utf8(text.substr(begin, end - begin)) : std::string();
}

std::string unicode_remove_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = next_char(text, i);
        if (!is_unicode_space(cp)) append_char(out, cp);
    }
    return out;
}

std::string cut_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        next_char(text, i);
        ++count;
    }
    return repair_utf8(text.substr(0, i));
}

std::string cut_bytes(std::string_view text, std::size_t max_bytes) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        next_char(text, next);
        if (next > max_bytes) break;
        i = next;
    }
    return std::string(text.substr(0, i));
}

std::size_t char_count(std::string_view text) {
    std::size_t i = 0, count = 0;
    while (i < text.size()) {
        next_char(text, i);
        ++count;
    }
    return count;
}

std::string repair_utf8(std::string_view bytes) {
    if (all_ascii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) append_char(out, next_char(bytes, i));
    return out;
}

}  // namespace gw
