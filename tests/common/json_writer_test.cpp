#include "common/json_writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace gw {
namespace {

// nlohmann's own writer is the reference, outside the 1e15 band where ours writes plain digits
// instead of an exponent (the band has its own table in json_numbers_test.cpp).
std::string reference(double v) {
    return Json(v).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool in_e15_band(double v) {
    return std::fabs(v) >= 1e15 && std::fabs(v) < 1e16;
}

std::string fast(double v) {
    return dump_compact(Json(v));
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
        if (!std::isfinite(any) || in_e15_band(any)) continue;
        ASSERT_EQ(fast(any), reference(any)) << b;
    }
    for (double v : {0.0, -0.0, 1e-5, 0.001, 0.015, 0.1 + 0.2, 1e7, 9999999.99, 1e16, 123456789.5,
                     -1e-300, 5e-324, std::numeric_limits<double>::max(), 48.0, -90.0, 360.0})
        EXPECT_EQ(fast(v), reference(v)) << v;
}

// Every form against nlohmann's writer: separators, indentation, empty containers, escapes,
// non-ASCII kept or escaped, invalid UTF-8 replaced.
TEST(JsonWriter, DocumentsMatchTheLibrary) {
    const Json doc = Json::parse(R"({
        "site": {"lat": 48.0, "lon": -11.25, "elev": 520},
        "empty": {}, "none": [], "nested": [[], [{}], [[1, 2], {"a": null}]],
        "flags": [true, false, null],
        "ints": [0, -1, 9223372036854775807, -9223372036854775808, 18446744073709551615],
        "text": ["plain", "", "quote \" backslash \\ slash /", "tab\tnew\nline\u0001\u001f\u007f",
                 "Ångström – ☾", "日本"],
        "Öffnung \"key\"": 1.5
    })");
    const auto library = [](const Json& d, int indent) {
        return d.dump(indent, ' ', indent >= 0, Json::error_handler_t::replace);
    };
    EXPECT_EQ(dump_compact(doc), library(doc, -1));
    EXPECT_EQ(dump_indented(doc), library(doc, 1));
    Json consumed = doc;
    EXPECT_EQ(dump_compact_release(consumed), library(doc, -1));
    EXPECT_TRUE(consumed.is_null());

    Json invalid = Json::object();
    invalid["bad"] = std::string("a\xff\xfe b \xc3");  // not UTF-8: replaced as the library does
    invalid[std::string("k\xe2\x82")] = 1;
    EXPECT_EQ(dump_compact(invalid), library(invalid, -1));
    EXPECT_EQ(dump_indented(invalid), library(invalid, 1));
}

// The stored form: one line, ", " and ": ", ASCII only, what JSON cannot hold as null.
TEST(JsonWriter, StoredForm) {
    Json doc = Json::parse(R"({"a": [1, 2.5, {}, []], "\u00d6l": "\u00e9\t\u007f", "big": 1e15})");
    doc["n"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(dump_stored(doc),
              R"({"a": [1, 2.5, {}, []], "\u00d6l": "\u00e9\t\u007f", "big": 1000000000000000.0, )"
              R"("n": null})");
    EXPECT_EQ(Json::parse(dump_stored(Json::parse(dump_stored(doc)))),
              Json::parse(dump_stored(doc)));
}

TEST(JsonWriter, NonFiniteNumbersFailOnlyInReplies) {
    for (double v :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        Json doc = {{"a", Json::array({1.0, v})}};
        EXPECT_THROW(dump_compact(doc), std::domain_error);
        EXPECT_EQ(dump_indented(doc), "{\n \"a\": [\n  1.0,\n  null\n ]\n}");
    }
}

}  // namespace
}  // namespace gw
