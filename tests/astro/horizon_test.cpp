/*
 * Checks the azimuth lookup built from an obstruction or upper profile, and the search for the
 * longest run of true flags. A profile is a JSON array with one entry per bin. The tests build one
 * whose values equal their own indices, so a lookup's result names the bin it read. LogCapture
 * attaches a sink to the shared log sinks for the length of a scope, so a test can assert exactly
 * which warnings a call writes.
 */
#include "astro/horizon.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "common/log.h"

namespace gw {
namespace {

// Collects "LEVEL logger: message" lines of everything logged while it lives.
class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        sink_->set_formatter(make_pattern_formatter("%l %n: %v"));
        log_sinks()->add_sink(sink_);
    }
    // Removes the sink before out_ is destroyed, so nothing logged later writes into a dead
    // stream.
    ~LogCapture() { log_sinks()->remove_sink(sink_); }
    std::string text() const { return out_.str(); }

  private:
    // out_ must stay declared before sink_, because members are built in declaration order and the
    // sink is given a reference to this stream.
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

Json bin_numbers() {
    Json p = Json::array();
    for (int i = 0; i < PROFILE_BINS; ++i) p.push_back(i * 1.0);
    return p;
}

TEST(CeilLookup, AzimuthToBin) {
    const CeilLookup lookup = ceil_lookup(bin_numbers());
    // The cases show bins half a degree wide: the azimuth is wrapped into 0 to 360, doubled and
    // rounded down. So 180.25 gives 360.5 and bin 360, and 725 wraps to 5 and bin 10. A tiny
    // negative azimuth like -1e-20 lands in bin 719 rather than past the end.
    struct Case {
        double az;
        double bin;
    } cases[] = {{0.0, 0},   {0.49, 0},   {0.5, 1},    {180.25, 360}, {359.99, 719},
                 {360.0, 0}, {-0.5, 719}, {725.0, 10}, {-1e-20, 719}};
    for (const Case& c : cases) EXPECT_EQ(lookup(c.az), c.bin) << c.az;
}

TEST(CeilLookup, NothingBlocksValues) {
    Json with_nulls = bin_numbers();
    // Bin 3 covers azimuths 1.5 to 2.0, so 1.6 hits the null and gets each kind's open value,
    // while 2.0 reads bin 4.
    with_nulls[3] = nullptr;
    const CeilLookup obstruction = ceil_lookup(with_nulls, NO_BLOCK);
    const CeilLookup upper = ceil_lookup(with_nulls, OPEN_TOP);
    EXPECT_EQ(obstruction(1.6), NO_BLOCK);
    EXPECT_EQ(upper(1.6), 90.0);
    EXPECT_EQ(upper(2.0), 4.0);

    LogCapture log;
    for (const Json& empty : {Json::array(), Json()}) {
        EXPECT_EQ(ceil_lookup(empty)(123.0), NO_BLOCK);
        EXPECT_EQ(ceil_lookup(empty, OPEN_TOP)(123.0), 90.0);
        EXPECT_FALSE(ceil_lookup(empty).painted());
    }
    EXPECT_EQ(log.text(), "");
}

TEST(CeilLookup, CorruptLengthIsLoggedAndBlocksNothing) {
    Json short_profile = bin_numbers();
    short_profile.erase(short_profile.size() - 1);
    LogCapture log;
    const CeilLookup obstruction = ceil_lookup(short_profile, NO_BLOCK);
    const CeilLookup upper = ceil_lookup(short_profile, OPEN_TOP);
    for (double az : {0.0, 100.0, 359.9}) {
        EXPECT_EQ(obstruction(az), NO_BLOCK);
        EXPECT_EQ(upper(az), 90.0);
    }
    const std::string line =
        "warning app.nightcalc: ignoring a corrupt obstruction profile (719 values, expected 720) "
        "- "
        "nothing will block\n";
    EXPECT_EQ(log.text(), line + line);  // once per lookup made, not per azimuth
}

TEST(CeilLookup, ValueThatIsNotANumberFailsWhereItIsMet) {
    Json p = bin_numbers();
    p[10] = "high";
    const CeilLookup lookup = ceil_lookup(p);
    // Values are checked only when their bin is read: bin 8 is fine, and bin 10 throws.
    EXPECT_EQ(lookup(4.0), 8.0);
    EXPECT_THROW(lookup(5.2), std::invalid_argument);
}

TEST(LongestRun, HalfOpenRanges) {
    using Run = std::optional<std::pair<int, int>>;
    // Runs are half-open [start, end). A tie goes to the first run, and no true flag gives
    // nullopt.
    struct Case {
        std::vector<bool> flags;
        Run run;
    } cases[] = {
        {{}, std::nullopt},
        {{true}, std::pair{0, 1}},
        {{true, true, false, true, true}, std::pair{0, 2}},
        {{false, true, true, true}, std::pair{1, 4}},
        {{false, false}, std::nullopt},
        {{true, false, true, true, true, false, true, true}, std::pair{2, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(longest_run(c.flags), c.run) << ::testing::PrintToString(c.flags);
}

}  // namespace
}  // namespace gw
