/*
 * Pins how reals are written. Values up to 1e16 (1e16 itself excluded) come out as plain digits
 * with a fraction rather than an exponent, and the compact, stored and indented forms and the raw
 * write_real all agree. A second test makes sure that this handling touches numbers only, not
 * strings that look like them.
 */
#include "common/json_numbers.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace gw {
namespace {

TEST(JsonNumbers, RealsArePlainUpToTenToTheSixteenInEveryForm) {
    struct Case {
        double value;
        const char* text;
    };
    // From 1e16 upward an exponent is used again, as it is for small values such as 1.5e-5, while
    // 0.0001 stays plain.
    const Case cases[] = {
        {1e14, "100000000000000.0"},
        {1e15, "1000000000000000.0"},
        {-1e15, "-1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1000000000000000.5, "1000000000000000.5"},
        {-4503599627370497.0, "-4503599627370497.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e300, "1.5e+300"},
        {0.0001, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {2.5, "2.5"},
    };
    for (const auto& c : cases) {
        const Json doc = Json::array({c.value});
        const std::string inner = std::string("[") + c.text + "]";
        EXPECT_EQ(dump_compact(doc), inner) << c.text;
        EXPECT_EQ(dump_stored(doc), inner) << c.text;
        EXPECT_EQ(dump_indented(doc), std::string("[\n ") + c.text + "\n]") << c.text;
        char buffer[32];
        // The value returned by write_real marks the end of its text in the 32-byte buffer.
        EXPECT_EQ(std::string(buffer, write_real(buffer, c.value)), c.text);
    }
}

TEST(JsonNumbers, TextThatLooksLikeANumberIsLeftAlone) {
    const Json doc = {
        {"note", "1e+15"}, {"esc", "a\"1e+15\\"}, {"n", 1e15}, {"k", 1000000000000000}};
    EXPECT_EQ(dump_compact(doc),
              R"({"note":"1e+15","esc":"a\"1e+15\\","n":1000000000000000.0,"k":1000000000000000})");
}

}  // namespace
}  // namespace gw
