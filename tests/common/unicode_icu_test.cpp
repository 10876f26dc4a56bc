// The text rules against ICU over every code point: the tables are generated from the Unicode
// Character Database, ICU is the reference they must agree with (Linux only).
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <gtest/gtest.h>

#include <string>

#include "common/unicode.h"
#include "support/sanitizers.h"

namespace gw {
namespace {

std::string icu_case(const std::string& text, bool upper) {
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

std::string utf8(char32_t cp) {
    icu::UnicodeString u(static_cast<UChar32>(cp));
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool is_surrogate(char32_t cp) {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

// Stops a loop after this many reported differences, so one fault does not flood the log.
constexpr int MAX_REPORTS = 20;

// Under a sanitizer: every code point of the first blocks, then every thirteenth.
TEST(UnicodeAgainstIcu, CaseMappingAndWhiteSpaceOfEveryCodePoint) {
    const auto next = [](char32_t cp) -> char32_t {
        return test::UNDER_SANITIZER && cp >= 0x3000 ? cp + 13 : cp + 1;
    };
    int reports = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF && reports < MAX_REPORTS; cp = next(cp)) {
        if (is_surrogate(cp)) continue;
        const std::string c = utf8(cp);
        // Alone, inside a word, and in every place the final-sigma rule looks at.
        for (const std::string& text : {c, "a" + c + "b", c + "\u03a3", "a" + c + "\u03a3",
                                        "a\u03a3" + c, "a\u03a3" + c + "b"}) {
            const std::string lower = unicode_lower(text), upper = unicode_upper(text);
            if (lower != icu_case(text, false) || upper != icu_case(text, true)) {
                ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << " in '" << text
                              << "': lower '" << lower << "', upper '" << upper << "'";
                ++reports;
            }
        }
        if (is_unicode_space(cp) != static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(cp)))) {
            ADD_FAILURE() << "white space differs for U+" << std::hex << static_cast<uint32_t>(cp);
            ++reports;
        }
    }
}

// Every one- and two-byte sequence, and every three- and four-byte start of a multi-byte lead:
// invalid input becomes the same replacement characters as ICU makes of it.
TEST(UnicodeAgainstIcu, InvalidBytesBecomeTheSameReplacements) {
    int reports = 0;
    auto check = [&](const std::string& bytes) {
        if (reports >= MAX_REPORTS) return;
        const std::string text = "\u00c4" + bytes + "z";  // not all ASCII: no fast path
        if (unicode_lower(text) != icu_case(text, false)) {
            std::string hex;
            for (unsigned char b : bytes) hex += " " + std::to_string(b);
            ADD_FAILURE() << "bytes" << hex;
            ++reports;
        }
    };
    for (int a = 0x80; a <= 0xFF; ++a) {
        check(std::string(1, static_cast<char>(a)));
        for (int b = 0; b <= 0xFF; ++b) {
            const std::string two{static_cast<char>(a), static_cast<char>(b)};
            check(two);
            if (a < 0xE0) continue;
            for (int c : {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF}) {
                check(two + static_cast<char>(c));
                check(two + static_cast<char>(c) + "\x80");
            }
        }
    }
}

}  // namespace
}  // namespace gw
