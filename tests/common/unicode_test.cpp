/*
 * Checks the text helpers on fixed examples: full case mapping under the root locale, trimming and
 * removing every kind of white space, cutting by characters rather than bytes, and turning invalid
 * UTF-8 into U+FFFD replacement characters.
 */
#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace gw {
namespace {

// One input with its expected lower- and upper-case results.
struct CaseRow {
    std::string in, lower, upper;
};

TEST(Unicode, FullCaseMappingUnderTheRootLocale) {
    const CaseRow rows[] = {
        {"Ölberg", "ölberg", "ÖLBERG"},
        {"Ærøskøbing Nebula", "ærøskøbing nebula", "ÆRØSKØBING NEBULA"},
        {"ßab", "ßab", "SSAB"},
        {"ΣΟΦΊΑ", "σοφία", "ΣΟΦΊΑ"},
        {"Iı", "iı", "II"},     // dotless i upper-cases to plain I
        {"İ", "i\u0307", "İ"},  // dotted capital I, root locale (not Turkish)
        {"M31 Andromeda", "m31 andromeda", "M31 ANDROMEDA"},
    };
    // Case mapping can change the length: "ßab" upper-cases to "SSAB", so results are compared as
    // whole strings.
    for (const auto& r : rows) {
        EXPECT_EQ(unicode_lower(r.in), r.lower) << r.in;
        EXPECT_EQ(unicode_upper(r.in), r.upper) << r.in;
    }
}

TEST(Unicode, WhiteSpaceOfEveryKind) {
    EXPECT_EQ(unicode_trim("\u00a0Hé\u3000"), "Hé");
    EXPECT_EQ(unicode_trim("\u3000"), "");
    EXPECT_EQ(unicode_trim(" \t\n a b \u2003"), "a b");
    EXPECT_EQ(unicode_remove_space("M 81\u00a0test\u2009x\u3000"), "M81testx");
    EXPECT_TRUE(is_unicode_space(U'\u0085'));
    EXPECT_FALSE(is_unicode_space(U'\u200b'));  // zero width space is not white space
    EXPECT_FALSE(is_unicode_space(U'x'));
}

TEST(Unicode, CutsCountCharactersAndNeverSplitASequence) {
    EXPECT_EQ(cut_chars("ÄRX", 2), "ÄR");
    EXPECT_EQ(cut_chars("日本語テキスト", 3), "日本語");
    EXPECT_EQ(cut_chars("ab", 5), "ab");
    EXPECT_EQ(char_count("ærø"), 3u);
    // Case mapping first, then the cut: "ßab" -> "SSAB" -> "SSA".
    EXPECT_EQ(cut_chars(unicode_upper("ßab"), 3), "SSA");
}

TEST(Unicode, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(repair_utf8("ok"), "ok");
    EXPECT_EQ(repair_utf8("a\xff"
                          "b"),
              "a\uFFFDb");
    EXPECT_EQ(repair_utf8("\xc3"), "\uFFFD");  // truncated sequence
    EXPECT_EQ(cut_chars("\xe6\x97", 1), "\uFFFD");
    // Case mapping must turn invalid bytes into the same replacements that repair_utf8 produces,
    // so both paths agree.
    EXPECT_EQ(unicode_lower("\xc0\xafX"), unicode_lower(repair_utf8("\xc0\xafX")));
}

}  // namespace
}  // namespace gw
