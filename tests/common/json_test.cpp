#include "common/json.h"

#include <cmath>

#include <gtest/gtest.h>

namespace gw {
namespace {

TEST(JsonForms, CompactKeepsOrderAndUnicode) {
    Json j = Json::object();
    // z is set before a, so the output shows insertion order, not sorted keys.
    j["z"] = 1;
    j["a"] = "Ärger";
    // The whole-valued 48.0 keeps its ".0" in the compact form.
    j["list"] = {1.5, 48.0};
    EXPECT_EQ(dump_compact(j), "{\"z\":1,\"a\":\"Ärger\",\"list\":[1.5,48.0]}");
}

TEST(JsonForms, CompactRefusesNonFiniteNumbers) {
    Json j = {{"x", {1.0, std::nan("")}}};
    EXPECT_THROW(dump_compact(j), std::domain_error);
    EXPECT_THROW(dump_compact(Json(INFINITY)), std::domain_error);
}

TEST(JsonForms, StoredFormUsesSpacedSeparatorsAndEscapes) {
    Json j = Json::object();
    j["port"] = 8407;
    j["pid"] = 5120;
    EXPECT_EQ(dump_stored(j), "{\"port\": 8407, \"pid\": 5120}");
    EXPECT_EQ(dump_stored(Json("Ärger")), "\"\\u00c4rger\"");
    EXPECT_EQ(dump_stored(Json("\xF0\x9F\x94\xAD")), "\"\\ud83d\\udd2d\"");
    EXPECT_EQ(dump_stored(Json::parse("[[], {}, [1, {\"a\": null}]]")),
              "[[], {}, [1, {\"a\": null}]]");
}

TEST(JsonForms, IndentedFormUsesOneBlankPerLevel) {
    Json j = Json::object();
    j["a"] = {1, 2};
    j["b"] = "é";
    EXPECT_EQ(dump_indented(j), "{\n \"a\": [\n  1,\n  2\n ],\n \"b\": \"\\u00e9\"\n}");
}

TEST(JsonTruthiness, FollowsTheUsualRules) {
    // Zero of either kind, empty text and empty containers all count as false; a single space or a
    // container holding a zero counts as true.
    for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(is_truthy(Json::parse(falsy))) << falsy;
    for (const char* truthy : {"true", "1", "-0.5", "\" \"", "[0]", "{\"a\":0}"})
        EXPECT_TRUE(is_truthy(Json::parse(truthy))) << truthy;
}

}  // namespace
}  // namespace gw
