#include "common/numfmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace gw {
namespace {

TEST(RoundTo, RoundsTheExactDoubleWithTiesToEven) {
    struct Case {
        double x;
        int n;
        double want;
    };
    const Case cases[] = {
        {2.675, 2, 2.67},  // 2.675 is stored just below the tie
        {0.125, 2, 0.12},  // exact tie goes to the even digit
        {0.375, 2, 0.38},  // exact tie goes to the even digit
        {2.5, 0, 2.0},
        {3.5, 0, 4.0},
        {-2.5, 0, -2.0},
        {76.6449, 1, 76.6},
        {43.05, 1, 43.0},  // 43.05 lies just below the tie
        {1.0000005, 6, 1.000001},
        {123.456789, 3, 123.457},
        {-0.04, 1, -0.0},
        {1e20, 2, 1e20},
    };
    for (const auto& c : cases) EXPECT_EQ(round_to(c.x, c.n), c.want) << c.x << " to " << c.n;
    EXPECT_TRUE(std::signbit(round_to(-0.04, 1)));  // written "-0.0"
    EXPECT_TRUE(std::signbit(round_to(-0.4, 0)));
}

// Away from ties the result is the nearest whole multiple, half away from zero, as std::round
// gives it; checked over many values of the sizes the planner rounds.
TEST(RoundTo, AwayFromTiesAgreesWithStdRound) {
    for (int n : {1, 2}) {
        const double scale = n == 1 ? 10.0 : 100.0;
        for (double x = -400.0; x < 400.0; x += 0.000733) {
            const double y = x * scale;
            if (std::fabs(std::fabs(y - std::trunc(y)) - 0.5) <= 1e-6) continue;
            const double want = std::round(y) / scale;
            const double got = round_to(x, n);
            ASSERT_EQ(got, want) << x;
            ASSERT_EQ(std::signbit(got), std::signbit(want)) << x;
        }
    }
}

TEST(RoundTo, AgreesWithExactDecimalRoundingAcrossMagnitudes) {
    // glibc's printf rounds the exact binary value, ties to even: an independent reference.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        const int n = static_cast<int>(rng() % 7);
        const double x = mantissa(rng) * std::pow(10.0, static_cast<double>(rng() % 16));
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", n, x);
        ASSERT_EQ(round_to(x, n), std::strtod(buf, nullptr)) << buf << " from " << x;
    }
}

TEST(ShortestText, WritesAsPythonReprDoes) {
    struct Case {
        double x;
        const char* want;
    };
    const Case cases[] = {
        {48.0, "48.0"},
        {0.1, "0.1"},
        {-5.5, "-5.5"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1.5e300, "1.5e+300"},
        {123456.789, "123456.789"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e15, "1000000000000000.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_text(c.x), c.want);
    EXPECT_EQ(shortest_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(shortest_text(std::nan("")), "nan");
}

TEST(ParseNumbers, AcceptsOnlyWholeTexts) {
    EXPECT_EQ(parse_double("12.5"), 12.5);
    EXPECT_EQ(parse_double("+3"), 3.0);
    EXPECT_FALSE(parse_double("12.5x"));
    EXPECT_FALSE(parse_double(" 1"));
    EXPECT_FALSE(parse_double(""));
    EXPECT_EQ(parse_int("-42"), -42);
    EXPECT_FALSE(parse_int("4.2"));
}

}  // namespace
}  // namespace gw
