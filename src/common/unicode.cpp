/*
 * Implements the Unicode text rules by decoding UTF-8 with next_char, which turns each invalid
 * subpart into U+FFFD, and re-encoding with append_char, so each function that re-encodes returns
 * valid UTF-8. Case mapping looks code points up in the sorted generated tables by binary search
 * and applies the Final_Sigma context rule itself; white-space tests use the same range search.
 * ASCII-only input skips decoding in case mapping and repair.
 */
#include "common/unicode.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "data/unicode_data.h"

namespace gw {

namespace {

namespace ud = unicode_data;

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t FINAL_SIGMA = 0x03C2;

bool all_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_continuation(std::uint8_t byte, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
    return byte >= low && byte <= high;
}

// Steps over one character at `i`. An invalid sequence gives one U+FFFD per maximal subpart (the
// lead byte and whatever continuation bytes could still have completed it), as Unicode advises.
char32_t next_char(std::string_view text, std::size_t& i) {
    const auto byte_at = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    const std::uint8_t lead = byte_at(i++);
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t cp = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range allowed for the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Reached by continuation bytes 80 to BF and by C0, C1 and F5 to FF, which can start no
        // valid sequence; each costs one byte.
        return REPLACEMENT;
    }
    for (int k = 0; k < extra; ++k) {
        // A bad or missing continuation byte is left unconsumed, so E2 82 41 gives U+FFFD and then
        // 'A'.
        if (i >= text.size() || !is_continuation(byte_at(i), low, high)) return REPLACEMENT;
        cp = (cp << 6) | (byte_at(i++) & 0x3F);
        // Only the second byte has a narrowed range; later ones take the full 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

// Four bytes cover up to U+10FFFF, the highest value next_char can return.
void append_char(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool in_ranges(std::span<const ud::CodeRange> ranges, char32_t cp) {
    // upper_bound finds the first range starting after cp, so only the range before it can hold
    // cp; this relies on the ranges being sorted.
    const auto it =
        std::upper_bound(ranges.begin(), ranges.end(), cp,
                         [](char32_t c, const ud::CodeRange& r) { return c < r.first; });
    return it != ranges.begin() && cp <= std::prev(it)->last;
}

void append_mapped(std::string& out, std::span<const ud::CaseMapping> table, char32_t cp) {
    const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                     [](const ud::CaseMapping& m, char32_t c) { return m.cp < c; });
    // Code points absent from the table map to themselves.
    if (it == table.end() || it->cp != cp) {
        append_char(out, cp);
        return;
    }
    // A mapping may expand, as "ß" upper-cases to two letters.
    for (const char32_t mapped : ud::MAPPED.subspan(it->start, it->length))
        append_char(out, mapped);
}

std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> chars;
    // Each code point takes at least one byte, so text.size() bounds the count.
    chars.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) chars.push_back(next_char(text, i));
    return chars;
}

// Whether a cased letter comes first when stepping from `at` in `step` direction over
// case-ignorable characters. A character both cased and case-ignorable is stepped over, as ICU
// does.
bool cased_beside(const std::vector<char32_t>& chars, std::size_t at, int step) {
    // Reaching either end of the text without a non-ignorable character counts as not cased.
    for (auto k = static_cast<std::ptrdiff_t>(at) + step;
         k >= 0 && k < static_cast<std::ptrdiff_t>(chars.size()); k += step) {
        const char32_t cp = chars[static_cast<std::size_t>(k)];
        if (in_ranges(ud::CASE_IGNORABLE, cp)) continue;
        return in_ranges(ud::CASED, cp);
    }
    return false;
}

std::string map_case(std::string_view text, bool upper) {
    // ASCII text has only one-byte cases and never meets the sigma rule, so it maps in place
    // without decoding.
    if (all_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    const std::vector<char32_t> chars = decode(text);
    std::string out;
    // Room for a quarter more bytes, since full mappings can lengthen the text.
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const char32_t cp = chars[k];
        // Final_Sigma, the root locale's one context rule: a capital sigma ending a word.
        if (!upper && cp == CAPITAL_SIGMA && cased_beside(chars, k, -1) &&
            !cased_beside(chars, k, 1)) {
            // In "ΟΔΟΣ" the Σ has a cased letter before it and none after, so it becomes ς; a lone
            // "Σ" has nothing cased before it and falls through to the table.
            append_char(out, FINAL_SIGMA);
            continue;
        }
        append_mapped(out, upper ? ud::UPPER_MAP : ud::LOWER_MAP, cp);
    }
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
    return in_ranges(ud::WHITE_SPACE, cp);
}
std::string unicode_trim(std::string_view text) {
    std::size_t begin = 0, end = 0, i = 0;
    bool seen = false;
    while (i < text.size()) {
        // begin is the byte offset of the first non-space character and end the offset just past
        // the last one, so inner spaces stay.
        const std::size_t start = i;
        const char32_t cp = next_char(text, i);
        if (is_unicode_space(cp)) continue;
        if (!seen) begin = start;
        seen = true;
        end = i;
    }
    // Empty or all-space input gives ""; the slice is repaired because its invalid sequences were
    // only stepped over, not replaced.
    return seen ? repair_utf8(text.substr(begin, end - begin)) : std::string();
}

std::string unicode_remove_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Re-encoding each kept code point also replaces invalid sequences by U+FFFD.
        const char32_t cp = next_char(text, i);
        if (!is_unicode_space(cp)) append_char(out, cp);
    }
    return out;
}

std::string cut_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        // Each invalid subpart counts as one character, as in char_count.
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
        // A character is kept only if its last byte fits: for "aé" (61 C3 A9) and max_bytes 2 the
        // result is "a".
        if (next > max_bytes) break;
        i = next;
    }
    // The kept bytes are copied without repair.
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
    // Pure ASCII is already valid and is copied as it stands.
    if (all_ascii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) append_char(out, next_char(bytes, i));
    return out;
}

}  // namespace gw
