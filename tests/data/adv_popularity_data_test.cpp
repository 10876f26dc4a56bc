/*
 * Checks the generated popularity table of the advanced catalogue: the form, order and counts of
 * its keys, the spread of its scores, exact lookup by adv_popularity_of, and that it leaves out
 * ids held by curated rows. Each test pins exact numbers, so a regenerated table means updating
 * them here.
 */
#include "data/adv_popularity_data.h"

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/catalog_data.h"

namespace gw {
namespace {

TEST(AdvancedPopularity, KeysHaveTheAdvancedIdForm) {
    ASSERT_EQ(ADV_POPULARITY.size(), 7408u);
    // Lower-case "ngc" or "ic", a number with no leading zero, then at most one suffix (a letter a
    // to e, or "ned01"): "ngc1023a" and "ic1259ned01" match, "ngc01" does not.
    const std::regex form("(ngc|ic)[1-9][0-9]*([a-e]|ned01)?");
    int ngc = 0, ic = 0, letter = 0;
    std::vector<std::string> ned;
    for (size_t i = 0; i < ADV_POPULARITY.size(); ++i) {
        const std::string key(ADV_POPULARITY[i].id);
        ASSERT_TRUE(std::regex_match(key, form)) << key;
        if (i > 0) {
            EXPECT_LT(ADV_POPULARITY[i - 1].id, ADV_POPULARITY[i].id) << "byte order, no repeats";
        }
        (key.starts_with("ngc") ? ngc : ic) += 1;
        // The number starts after the three-letter or two-letter prefix, and stoi stops at the
        // first non-digit, so "ngc1023a" gives 1023.
        const int number = std::stoi(key.substr(key.starts_with("ngc") ? 3 : 2));
        EXPECT_LE(number, 7840) << key;
        // "ned01" ends in a digit, so it is tested first; other suffixed keys are counted by their
        // trailing letter.
        if (key.ends_with("ned01"))
            ned.push_back(key);
        else if (std::isalpha(static_cast<unsigned char>(key.back())))
            ++letter;
    }
    // 5760 + 1648 = 7408, so every key has one of the two prefixes.
    EXPECT_EQ(ngc, 5760);
    EXPECT_EQ(ic, 1648);
    EXPECT_EQ(letter, 182);
    EXPECT_EQ(ned, std::vector<std::string>{"ic1259ned01"});
}

TEST(AdvancedPopularity, ScoresFollowTheListingsShape) {
    std::vector<int> scores;
    for (const auto& e : ADV_POPULARITY) scores.push_back(e.score);
    std::sort(scores.begin(), scores.end());
    EXPECT_EQ(scores.front(), 1);
    EXPECT_EQ(scores.back(), 81320);
    EXPECT_EQ(std::count(scores.begin(), scores.end(), 1), 2071);
    // Even count: the median is the mean of the two middle scores.
    EXPECT_EQ(scores[3703] + scores[3704], 6);
    EXPECT_EQ(std::count_if(scores.begin(), scores.end(), [](int s) { return s >= 100; }), 456);
    EXPECT_EQ(std::count_if(scores.begin(), scores.end(), [](int s) { return s >= 1000; }), 105);

    struct Case {
        const char* id;
        int score;
    };
    const Case known[] = {{"ngc2239", 81320}, {"ngc1977", 73560}, {"ic410", 54660},
                          {"ic443", 53350},   {"ngc1432", 44530}, {"ngc1435", 43600},
                          {"ic10", 380},      {"ngc896", 13030},  {"ngc1023a", 5},
                          {"ic1259ned01", 1}};
    for (const auto& c : known) EXPECT_EQ(adv_popularity_of(c.id), c.score) << c.id;

    // The six known highest are the six highest.
    std::vector<AdvPopularityEntry> by_score(ADV_POPULARITY.begin(), ADV_POPULARITY.end());
    std::sort(by_score.begin(), by_score.end(),
              [](const auto& a, const auto& b) { return a.score > b.score; });
    // known lists its six highest in descending order, so they must head the sorted copy; entry 6
    // scoring below 43600 shows that nothing ties the sixth.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(by_score[i].id, known[i].id);
    EXPECT_LT(by_score[6].score, 43600);
}

TEST(AdvancedPopularity, LookupIsExact) {
    EXPECT_EQ(adv_popularity_of("ngc1023a"), 5);
    // Lookup is case- and whitespace-sensitive, and any key not in the table, the empty one
    // included, scores 0.
    EXPECT_EQ(adv_popularity_of("NGC1023A"), 0);
    EXPECT_EQ(adv_popularity_of("ngc2239 "), 0);
    EXPECT_EQ(adv_popularity_of(""), 0);
    EXPECT_EQ(adv_popularity_of("zzz"), 0);
    // The first and last entries are found too, so lookup reaches both ends of the table.
    EXPECT_EQ(adv_popularity_of(ADV_POPULARITY.front().id), ADV_POPULARITY.front().score);
    EXPECT_EQ(adv_popularity_of(ADV_POPULARITY.back().id), ADV_POPULARITY.back().score);
}

// Each table scores only its own catalogue's rows, so the advanced one leaves out the
// designations of curated objects, except the two ids that both catalogues use.
TEST(AdvancedPopularity, SkipsTheDesignationsOfCuratedObjects) {
    const std::regex designation("(NGC|IC) ([0-9]+)");
    std::set<std::string> curated_keys;
    for (const auto& r : ROWS) {
        std::string ngcic = r.ngcic;
        // A designation such as "NGC 650/651" or "NGC 2237-2246" is cut at the first '/' or '-',
        // so only its first number counts; without either character, find_first_of returns npos
        // and substr keeps the whole string.
        ngcic = ngcic.substr(0, ngcic.find_first_of("/-"));
        std::smatch m;
        // Only a single "NGC n" or "IC n" gives a key; "Barnard 33" or an empty field fails the
        // match and is skipped.
        if (std::regex_match(ngcic, m, designation))
            curated_keys.insert((m[1] == "NGC" ? "ngc" : "ic") + m[2].str());
    }
    EXPECT_GT(curated_keys.size(), 170u);
    std::vector<std::string> overlap;
    for (const auto& e : ADV_POPULARITY)
        if (curated_keys.count(std::string(e.id))) overlap.emplace_back(e.id);
    EXPECT_EQ(overlap, (std::vector<std::string>{"ngc2237", "ngc7317"}));
}

}  // namespace
}  // namespace gw
