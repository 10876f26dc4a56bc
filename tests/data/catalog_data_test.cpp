/*
 * Checks the curated catalogue rows and what is built from them: their ids and order, counts per
 * column, the form of every field, exact values of chosen rows, the type labels, how
 * catalog_record derives a primary name and search text, the record list returned by rows() with
 * its scores, and the order and bounds of the curated popularity table. Most expectations are
 * exact counts, so any change to the data must be matched here.
 */
#include "data/catalog_data.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace gw {
namespace {

// Linear scan of ROWS. An unknown id throws, and Google Test reports that as a failure instead of
// reading a wrong row.
const CatalogRow& row_of(const std::string& id) {
    for (const auto& r : ROWS)
        if (id == r.id) return r;
    throw std::runtime_error("no curated row " + id);
}

// Nullable columns become "<null>" when absent, so EXPECT_EQ can compare them and a missing value
// shows readably; a std::string cannot be built from a null pointer.
std::string text(const char* s) {
    return s ? s : "<null>";
}

// True when x has no digit past the third decimal, within floating-point error: 5.575 * 1000 is
// 5575 after rounding, while 5.5751 leaves 0.1 and fails.
bool has_at_most_three_decimals(double x) {
    return std::abs(x * 1000 - std::round(x * 1000)) < 1e-6;
}

TEST(CuratedRows, HoldTheIdsInTheirStoredOrder) {
    const std::vector<std::string> first = {"m1", "m2", "m3"};
    const std::vector<std::string> after_messier = {"ngc869", "ngc884", "mel20",
                                                    "mel25",  "mel111", "cr399"};
    const std::vector<std::string> last = {"ngc2419", "lmc", "smc", "ngc2070", "ngc3372"};
    // The 110 Messier rows fill indices 0 to 109, the six listed after them fill 110 to 115, and
    // the last five fill 192 to 196.
    ASSERT_EQ(ROWS.size(), 197u);
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(ROWS[i].id, first[i]);
    for (int n = 1; n <= 110; ++n) EXPECT_EQ(ROWS[n - 1].id, "m" + std::to_string(n));
    for (size_t i = 0; i < after_messier.size(); ++i) EXPECT_EQ(ROWS[110 + i].id, after_messier[i]);
    for (size_t i = 0; i < last.size(); ++i) EXPECT_EQ(ROWS[192 + i].id, last[i]);

    std::set<std::string> ids;
    for (const auto& r : ROWS) ids.insert(r.id);
    // A set as large as ROWS means no id repeats.
    EXPECT_EQ(ids.size(), 197u);
}

TEST(CuratedRows, HaveTheCatalogueCounts) {
    std::map<std::string, int> types;
    int no_name = 0, messier = 0, no_catalogue = 0, no_other = 0, no_wiki = 0;
    std::vector<std::string> no_distance;
    for (const auto& r : ROWS) {
        ++types[r.type];
        // Empty text columns are empty strings, not null, so they are tested by their first byte;
        // wiki and distance use null for absence instead.
        no_name += *r.common_name == '\0';
        messier += *r.messier != '\0';
        no_catalogue += *r.ngcic == '\0';
        no_other += *r.other == '\0';
        no_wiki += r.wiki == nullptr;
        if (!r.distance) no_distance.push_back(r.id);
    }
    const std::map<std::string, int> want_types = {
        {"globular", 35}, {"open_cluster", 47},     {"nebula", 33},  {"planetary", 16},
        {"galaxy", 59},   {"supernova_remnant", 3}, {"asterism", 3}, {"star_cloud", 1}};
    // The wanted counts add up to 197, so comparing whole maps also catches any row whose type is
    // outside the eight.
    EXPECT_EQ(types, want_types);
    EXPECT_EQ(no_name, 98);
    EXPECT_EQ(messier, 110);
    EXPECT_EQ(no_catalogue, 8);
    EXPECT_EQ(no_other, 109);
    EXPECT_EQ(no_wiki, 72);
    EXPECT_EQ(no_distance, std::vector<std::string>{"m73"});
}

TEST(CuratedRows, KeepEveryColumnInItsForm) {
    for (const auto& r : ROWS) {
        SCOPED_TRACE(r.id);
        const std::string id = r.id;
        EXPECT_TRUE(is_type_key(r.type)) << r.type;
        EXPECT_GE(r.ra_hours, 0.0);
        EXPECT_LT(r.ra_hours, 24.0);
        EXPECT_GE(r.dec_deg, -90.0);
        EXPECT_LE(r.dec_deg, 90.0);
        EXPECT_TRUE(has_at_most_three_decimals(r.ra_hours)) << r.ra_hours;
        EXPECT_TRUE(has_at_most_three_decimals(r.dec_deg)) << r.dec_deg;
        // ASSERT ends the whole test before an empty optional could be dereferenced, so later rows
        // go unchecked after the first missing magnitude.
        ASSERT_TRUE(r.mag.has_value());
        EXPECT_GE(*r.mag, 0.5);
        EXPECT_LE(*r.mag, 16.0);
        // Blurb length is counted in bytes, from 33 to 98, and each blurb must end in a period.
        const std::string blurb = r.blurb;
        EXPECT_GE(blurb.size(), 33u) << blurb;
        EXPECT_LE(blurb.size(), 98u) << blurb;
        EXPECT_TRUE(blurb.ends_with(".")) << blurb;
        const std::string size = r.size;
        // Digits, dots and 'x' only, as in "16", "2.7x1.8" or "645x550".
        EXPECT_EQ(size.find_first_not_of("0123456789.x"), std::string::npos) << size;
        EXPECT_FALSE(size.empty());
        EXPECT_TRUE(std::string(r.constellation).size() == 3) << r.constellation;
        if (r.wiki) {
            EXPECT_FALSE(std::string(r.wiki).empty());
        }
        // Messier rows carry "M" and the number of their id; the others none.
        const bool is_messier = id[0] == 'm' && std::isdigit(static_cast<unsigned char>(id[1]));
        EXPECT_EQ(is_messier ? "M" + id.substr(1) : "", r.messier);
        // Ids hold no spaces or upper-case letters.
        EXPECT_EQ(id.find_first_of(" ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    }
}

TEST(CuratedRows, TellingRowsHoldThePublishedValues) {
    struct Case {
        const char* id;
        const char* name;
        const char* messier;
        const char* ngcic;
        const char* other;
        const char* type;
        double ra, dec, mag;
        const char* size;
        const char* con;
        const char* distance;
        const char* wiki;
    };
    const Case cases[] = {
        {"m1", "Crab Nebula", "M1", "NGC 1952", "Sh2-244", "supernova_remnant", 5.575, 22.017, 8.4,
         "6x4", "Tau", "6500 ly", "Crab Nebula"},
        {"m2", "", "M2", "NGC 7089", "", "globular", 21.558, -0.823, 6.5, "16", "Aqr", "37,500 ly",
         nullptr},
        {"m31", "Andromeda Galaxy", "M31", "NGC 224", "UGC 454", "galaxy", 0.712, 41.269, 3.4,
         "190x60", "And", "2.5 Mly", "Andromeda Galaxy"},
        {"m45", "Pleiades / Seven Sisters", "M45", "", "Mel 22, Cr 42", "open_cluster", 3.792,
         24.117, 1.2, "110", "Tau", "444 ly", "Pleiades"},
        {"m73", "", "M73", "NGC 6994", "", "asterism", 20.983, -12.633, 8.9, "2.8", "Aqr", nullptr,
         nullptr},
        {"m76", "Little Dumbbell Nebula", "M76", "NGC 650/651", "", "planetary", 1.706, 51.583,
         10.1, "2.7x1.8", "Per", "2,500 ly", "Little Dumbbell Nebula"},
        {"b33", "Horsehead Nebula", "", "Barnard 33", "in IC 434", "nebula", 5.682, -2.46, 6.4,
         "6x4", "Ori", "1,400 ly", "Horsehead Nebula"},
        {"cr399", "Coathanger / Brocchi's Cluster", "", "", "Collinder 399", "asterism", 19.423,
         20.183, 3.6, "60", "Vul", "~2,000 ly", "Brocchi's Cluster"},
        {"jones1", "Headphone Nebula", "", "Jones-Emberson 1", "PK 164+31.1", "planetary", 7.493,
         88.883, 16.0, "2.8", "UMi", "1,600 ly", nullptr},
        {"lmc", "Large Magellanic Cloud", "", "", "LMC, PGC 17223", "galaxy", 5.393, -69.76, 0.9,
         "645x550", "Dor", "163,000 ly", "Large Magellanic Cloud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const CatalogRow& r = row_of(c.id);
        EXPECT_STREQ(r.common_name, c.name);
        EXPECT_STREQ(r.messier, c.messier);
        EXPECT_STREQ(r.ngcic, c.ngcic);
        EXPECT_STREQ(r.other, c.other);
        EXPECT_STREQ(r.type, c.type);
        // Doubles are compared exactly, so the values here must be the same decimal literals as
        // the stored ones.
        EXPECT_EQ(r.ra_hours, c.ra);
        EXPECT_EQ(r.dec_deg, c.dec);
        // r.mag is an optional; it equals a plain double only when it holds exactly that value.
        EXPECT_EQ(r.mag, c.mag);
        EXPECT_STREQ(r.size, c.size);
        EXPECT_STREQ(r.constellation, c.con);
        // Null distance or wiki maps to "<null>" on both sides, so m2 and m73 can expect their
        // absence.
        EXPECT_EQ(text(r.distance), text(c.distance));
        EXPECT_EQ(text(r.wiki), text(c.wiki));
    }
    EXPECT_STREQ(row_of("m1").blurb,
                 "Famous supernova remnant from AD 1054 with a pulsar at its heart.");
    EXPECT_STREQ(
        row_of("m31").blurb,
        "The nearest major spiral galaxy and the most distant object visible to the unaided eye.");
}

TEST(TypeLabels, NameTheEightTypes) {
    const std::map<std::string, std::string> want = {{"globular", "Globular cluster"},
                                                     {"open_cluster", "Open cluster"},
                                                     {"nebula", "Nebula"},
                                                     {"planetary", "Planetary nebula"},
                                                     {"galaxy", "Galaxy"},
                                                     {"supernova_remnant", "Supernova remnant"},
                                                     {"asterism", "Asterism / double star"},
                                                     {"star_cloud", "Star cloud"}};
    std::map<std::string, std::string> got;
    // Copying into a map makes the order of TYPE_LABELS irrelevant; equality with want requires
    // exactly these eight keys and labels.
    for (const auto& t : TYPE_LABELS) got.emplace(t.key, t.label);
    EXPECT_EQ(got, want);
    // Keys match exactly: the label "Galaxy" and the empty string are not keys.
    EXPECT_FALSE(is_type_key("Galaxy"));
    EXPECT_FALSE(is_type_key(""));
}

TEST(CatalogRecord, BuildsPrimaryNameAndSearchText) {
    struct Case {
        const char* id;
        const char* name;
        const char* messier;
        const char* ngcic;
        const char* other;
        const char* primary;
        const char* search;
    };
    // Primary is the common name, else the Messier number, else the designation, else the
    // upper-cased id ("SH2-9", "X3"); other names never become primary. The search strings are
    // lower case and end with the id, and parts from empty fields drop out, but with no Messier
    // number, designation or name the text starts with an empty part, as in " | sh2-9".
    const Case cases[] = {
        {"m1", "Crab Nebula", "M1", "NGC 1952", "Sh2-244", "Crab Nebula",
         "m1 | ngc 1952 | crab nebula | sh2-244 | m1"},
        {"m2", "", "M2", "NGC 7089", "", "M2", "m2 | ngc 7089 | m2"},
        {"lmc", "Large Magellanic Cloud", "", "", "LMC, PGC 17223", "Large Magellanic Cloud",
         "large magellanic cloud | lmc, pgc 17223 | lmc"},
        // Only the first of a pair is searched; the primary name keeps the whole designation.
        {"x1", "", "", "NGC 650/651", "", "NGC 650/651", "ngc 650 | x1"},
        {"x2", "", "", "NGC 2237-2246", "", "NGC 2237-2246", "ngc 2237-2246 | x2"},
        {"sh2-9", "", "", "", "", "SH2-9", " | sh2-9"},
        {"x3", "", "", "", "Cr 1", "X3", " | cr 1 | x3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Type, coordinates, size, constellation and blurb stay fixed, with no magnitude and null
        // distance and wiki; the cases vary only the name columns.
        const CatalogRow row{c.id, c.name,       c.messier, c.ngcic, c.other, "nebula", 1.0,
                             2.0,  std::nullopt, "1",       "Ori",   nullptr, nullptr,  "A blurb."};
        const CatalogRecord rec = catalog_record(row);
        EXPECT_EQ(rec.primary, c.primary);
        EXPECT_EQ(rec.search, c.search);
    }
}

TEST(CatalogRecords, FollowTheRowsWithScores) {
    const auto& recs = rows();
    ASSERT_EQ(recs.size(), ROWS.size());
    EXPECT_EQ(&recs, &rows()) << "built once and kept";
    // Records keep the order of ROWS, and each popularity equals popularity_of for the same id.
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].id, ROWS[i].id);
        EXPECT_EQ(recs[i].popularity, popularity_of(ROWS[i].id));
    }

    std::map<std::string, const CatalogRecord*> by_id;
    for (const auto& r : recs) by_id[r.id] = &r;
    const CatalogRecord& m73 = *by_id.at("m73");
    // Null distance and wiki in the row become empty optionals in the record.
    EXPECT_FALSE(m73.distance.has_value());
    EXPECT_FALSE(m73.wiki.has_value());
    EXPECT_EQ(m73.popularity, 270);
    const CatalogRecord& m31 = *by_id.at("m31");
    EXPECT_EQ(m31.primary, "Andromeda Galaxy");
    EXPECT_EQ(m31.distance, "2.5 Mly");
    EXPECT_EQ(m31.wiki, "Andromeda Galaxy");
    EXPECT_EQ(m31.mag, 3.4);
    EXPECT_EQ(m31.search, "m31 | ngc 224 | andromeda galaxy | ugc 454 | m31");
    EXPECT_EQ(by_id.at("m42")->popularity, 165530);
    // These curated rows have no entry in POPULARITY, so they score 0.
    for (const char* id : {"ngc2244", "abell21", "jones1", "smc"})
        EXPECT_EQ(by_id.at(id)->popularity, 0) << id;
}

TEST(CuratedPopularity, IsDescendingWithinItsBounds) {
    // 193 of the 197 curated rows are scored; the four unscored ones are checked below.
    ASSERT_EQ(POPULARITY.size(), 193u);
    std::set<std::string> curated;
    for (const auto& r : ROWS) curated.insert(r.id);
    std::set<std::string> keys;
    for (size_t i = 0; i < POPULARITY.size(); ++i) {
        const auto& e = POPULARITY[i];
        EXPECT_TRUE(curated.count(std::string(e.id))) << e.id;
        keys.insert(std::string(e.id));
        if (i > 0) {
            // Scores strictly decrease, so the table is sorted by score with no ties and index 0
            // is the most popular row.
            EXPECT_LT(e.score, POPULARITY[i - 1].score) << e.id;
        }
    }
    EXPECT_EQ(keys.size(), 193u);
    for (const char* id : {"ngc2244", "abell21", "jones1", "smc"})
        EXPECT_FALSE(keys.count(id)) << id;
    EXPECT_EQ(POPULARITY.front().id, "m42");
    EXPECT_EQ(POPULARITY.back().id, "ngc2451");
    EXPECT_EQ(POPULARITY.back().score, 107);

    const std::vector<std::pair<std::string, int>> top = {
        {"m42", 165530}, {"m31", 161360}, {"m81", 121980}, {"ngc7000", 119690}, {"m101", 114810},
        {"m45", 114250}, {"m33", 111460}, {"m51", 109750}, {"ic1396", 107420},  {"m43", 91260}};
    for (size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(POPULARITY[i].id, top[i].first);
        EXPECT_EQ(POPULARITY[i].score, top[i].second);
    }
    // popularity_of gives the stored score for rows in the middle and at the low end of the table.
    const std::vector<std::pair<std::string, int>> known = {
        {"m1", 54720}, {"m13", 72460}, {"lmc", 7940}, {"m2", 1476}, {"m73", 270}, {"ngc7006", 195}};
    for (const auto& [id, score] : known) EXPECT_EQ(popularity_of(id), score) << id;
    // smc is a curated row with no score and "nonesuch" is no row at all; both give 0.
    EXPECT_EQ(popularity_of("smc"), 0);
    EXPECT_EQ(popularity_of("nonesuch"), 0);
}

}  // namespace
}  // namespace gw
