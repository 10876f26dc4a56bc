/*
 * Checks the two percent-encoders used to build service addresses: form_encode joins key-value
 * pairs into a query string, and path_encode escapes a single path text.
 */
#include <gtest/gtest.h>

#include "images/url_encoding.h"

namespace gw {
namespace {

TEST(FormEncode, MatchesTheServicesQueryForm) {
    EXPECT_EQ(
        form_encode({{"action", "wbsearchentities"},
                     {"search", "Messier 31"},
                     {"language", "en"},
                     {"format", "json"},
                     {"limit", "1"},
                     {"type", "item"}}),
        "action=wbsearchentities&search=Messier+31&language=en&format=json&limit=1&type=item");
    struct Case {
        std::string value, encoded;
    };
    // Letters, digits and "- _ . ~" stay as they are. A blank becomes '+', and every other byte
    // becomes '%' and two uppercase hex digits. So "ω" turns into two escapes, one per UTF-8 byte,
    // and '%' itself becomes %25.
    for (const auto& c : std::vector<Case>{
             {"CDS/P/DSS2/color", "CDS%2FP%2FDSS2%2Fcolor"},
             {"a_b.c-d~e", "a_b.c-d~e"},
             {"NGC 869 & 884=x+y", "NGC+869+%26+884%3Dx%2By"},
             {"Omega Centauri (ω Cen)", "Omega+Centauri+%28%CF%89+Cen%29"},
             {"100%?#", "100%25%3F%23"},
         })
        EXPECT_EQ(form_encode({{"k", c.value}}), "k=" + c.encoded) << c.value;
}

TEST(PathEncode, KeepsSlashesAndEscapesBlanksAsPercentTwenty) {
    struct Case {
        std::string text, encoded;
    };
    // Unlike form_encode, a blank becomes %20 and '/' stays, while '+' and '?' are escaped.
    for (const auto& c : std::vector<Case>{
             {"Andromeda Galaxy (with h-alpha).jpg",
              "Andromeda%20Galaxy%20%28with%20h-alpha%29.jpg"},
             {"a/b_c.d-e~f", "a/b_c.d-e~f"},
             {"Messier_31", "Messier_31"},
             {"Plejaden+Hyaden?.png", "Plejaden%2BHyaden%3F.png"},
             {"Ségur.jpg", "S%C3%A9gur.jpg"},
         })
        EXPECT_EQ(path_encode(c.text), c.encoded) << c.text;
}

}  // namespace
}  // namespace gw
