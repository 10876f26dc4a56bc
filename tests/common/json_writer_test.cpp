#include "common/json_writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace gw {
namespace {

std::string reference(double v) {
    return dump_compact(Json(v));
}

std::string fast(double v) {
    return dump_compact_fast(Json(v));
}

// Every value with at most two decimals up to 1000 in size: all angles, altitudes and fractions
// that the planner sends after rounding.
TEST(JsonWriter, NumbersWithTwoDecimalsMatchTheLibrary) {
    for (long long k = -100000; k <= 100000; ++k) {
        const double v = static_cast<double>(k) / 100.0;
        ASSERT_EQ(fast(v), reference(v)) << k;
    }
}

TEST(JsonWriter, OtherNumbersMatchTheLibrary) {
    std::mt19937_64 rng(20240115);
    std::uniform_int_distribution<long long> big_k(-999999999, 999999999);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 50000; ++i) {
        const double two_decimals = static_cast<double>(big_k(rng)) / 100.0;
        ASSERT_EQ(fast(two_decimals), reference(two_decimals)) << two_decimals;
        const double scaled = std::ldexp(static_cast<double>(bits(rng) >> 11), -40);
        ASSERT_EQ(fast(scaled), reference(scaled)) << scaled;
        double any;
        const std::uint64_t b = bits(rng);
        std::memcpy(&any, &b, sizeof any);
        if (!std::isfinite(any)) continue;
        ASSERT_EQ(fast(any), reference(any)) << b;
    }
    for (double v :
         {0.0, -0.0, 1e-5, 0.001, 0.015, 0.1 + 0.2, 1e7, 9999999.99, 1e15, 1e16, 123456789.5,
          -1e-300, 5e-324, std::numeric_limits<double>::max(), 48.0, -90.0, 360.0})
        EXPECT_EQ(fast(v), reference(v)) << v;
}

TEST(JsonWriter, DocumentsMatchDumpCompact) {
    const Json doc = Json::parse(R"({
        "site": {"lat": 48.0, "lon": -11.25, "elev": 520},
        "empty": {}, "none": [], "nested": [[], [{}], [[1, 2], {"a": null}]],
        "flags": [true, false, null],
        "ints": [0, -1, 9223372036854775807, -9223372036854775808, 18446744073709551615],
        "text": ["plain", "", "quote \" backslash \\ slash /", "tab\tnew\nline\u0001\u001f\u007f",
                 "Ångström – ☾", "日本"],
        "Öffnung \"key\"": 1.5
    })");
    EXPECT_EQ(dump_compact_fast(doc), dump_compact(doc));
    Json consumed = doc;
    EXPECT_EQ(dump_compact_release(consumed), dump_compact(doc));
    EXPECT_TRUE(consumed.is_null());

    Json invalid = Json::object();
    invalid["bad"] = std::string("a\xff\xfe b \xc3");  // not UTF-8: replaced as the library does
    invalid[std::string("k\xe2\x82")] = 1;
    EXPECT_EQ(dump_compact_fast(invalid), dump_compact(invalid));
}

TEST(JsonWriter, NonFiniteNumbersFail) {
    for (double v :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        Json doc = {{"a", Json::array({1.0, v})}};
        EXPECT_THROW(dump_compact_fast(doc), std::domain_error);
    }
}

}  // namespace
}  // namespace gw
