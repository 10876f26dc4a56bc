/*
 * Tests how Database fills and serves three catalogues. The curated objects table is seeded from
 * the compiled rows, advanced_objects is loaded from a CSV file, and custom_objects holds targets
 * the user adds. TestDb opens a database in a temporary folder, taking its argument as the
 * advanced CSV text. reopen() starts the database again so seeding and loading rerun, and these
 * insert only ids that are missing. Popularity scores come from a separate lookup for each
 * catalogue. Listing and lookup merge the catalogues in a fixed order, and a generation counter
 * tells when the cached advanced coordinates must be rebuilt.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "data/adv_popularity_data.h"
#include "data/catalog_data.h"
#include "shell/paths.h"
#include "store/advanced_csv.h"
#include "store/database.h"
#include "support/test_db.h"

namespace gw {
namespace {

using test::TestDb;

// One advanced line: 15 fields, the three numbers as given.
std::string adv(const std::string& id, const std::string& ra = "1.5",
                const std::string& dec = "-20.25", const std::string& vmag = "11.2") {
    // The fields are id, name, empty messier, ngcic equal to id, empty other, galaxy, ra, dec,
    // vmag, size, constellation, two empties, blurb and search equal to id, 15 in all. For
    // example, adv("ngc2", "1.5", "-20.25", "") leaves vmag empty.
    return id + ";" + id + " name;;" + id + ";;galaxy;" + ra + ";" + dec + ";" + vmag +
           ";2x1;Cet;;;A galaxy.;" + id + "\n";
}

std::vector<std::string> ids(const Json& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r["id"]);
    return out;
}

// The table name is concatenated into the SQL text, so only fixed names from these tests are
// passed.
long long count(Database& db, const std::string& table) {
    return db.query_one("SELECT COUNT(*) AS n FROM " + table)["n"];
}

TEST(CuratedCatalog, NewDatabaseHoldsEveryCuratedRowWithItsScore) {
    TestDb t;
    EXPECT_EQ(count(*t, "objects"), 197);
    EXPECT_EQ(t->query_one("SELECT popularity FROM objects WHERE id = 'm42'")["popularity"],
              165530);
    // An id with no score of its own is stored as 0, not null.
    EXPECT_EQ(t->query_one("SELECT popularity FROM objects WHERE id = 'smc'")["popularity"], 0);
    EXPECT_EQ(t->apply_popularity(), 193 + 7408);
}

TEST(CuratedCatalog, RecordsComeFromTheSourceFormUnderTheirColumnNames) {
    TestDb t;
    // rows() is the compiled curated source. Its field names differ from the column names
    // (primary, type, size, mag), and a missing mag must read back as JSON null.
    const auto& src = rows().front();
    const Json rec = *t->get_object(src.id);
    EXPECT_EQ(rec["primary_name"], src.primary);
    EXPECT_EQ(rec["otype"], src.type);
    EXPECT_EQ(rec["size_am"], src.size);
    EXPECT_EQ(rec["search"], src.search);
    EXPECT_EQ(rec["vmag"], src.mag ? Json(*src.mag) : Json(nullptr));
    // The record has 16 columns with popularity last, the same layout the schema tests expect for
    // objects.
    EXPECT_EQ(rec.size(), 16u);
    EXPECT_EQ(rec.back(), rec["popularity"]);
}

TEST(CuratedCatalog, SeedingAddsMissingIdsAndNeverRewritesStoredRows) {
    TestDb t;
    t->execute("UPDATE objects SET primary_name = 'Mine' WHERE id = 'm31'");
    t.reopen();
    // Every curated id is present, so reopening inserts nothing and the edited name survives.
    EXPECT_EQ((*t->get_object("m31"))["primary_name"], "Mine");  // full table: untouched

    const Json original = *t->get_object("m1");
    t->execute("DELETE FROM objects WHERE id = 'm1'");
    t.reopen();
    // Reopening re-inserts only the deleted m1, rebuilt from source identical to the stored
    // original, and the edit to m31 stays.
    EXPECT_EQ(count(*t, "objects"), 197);
    EXPECT_EQ(*t->get_object("m1"), original);
    EXPECT_EQ((*t->get_object("m31"))["primary_name"], "Mine");
}

TEST(CuratedCatalog, ListingFollowsSeedingAndScoring) {
    TestDb t;
    // Reads the score through all_objects, the listing, rather than from the table, so it shows
    // whether the listing reflects each change.
    const auto smc_score = [&] {
        for (const Json& rec : t->all_objects())
            if (rec["id"] == "smc") return rec["popularity"];
        return Json();
    };
    EXPECT_EQ(smc_score(), 0);  // the listing is now kept
    t->execute("UPDATE objects SET popularity = 7 WHERE id = 'smc'");
    t->execute("DELETE FROM objects WHERE id = 'm1'");
    t->apply_popularity();  // smc has no score of its own: 7 stays
    EXPECT_EQ(smc_score(), 7);
    // Calling seed_catalog directly restores the deleted m1, and the listing shows all 197 rows
    // again, so it is rebuilt after seeding just as it was after scoring.
    t->seed_catalog();
    EXPECT_EQ(t->all_objects().size(), 197u);
}

TEST(AdvancedCatalog, MissingFileMeansAnEmptyAdvancedCatalogue) {
    TestDb t;
    EXPECT_EQ(t->advanced_count(), 0);
    // With no CSV file the advanced table stays empty, so asking for advanced rows in the listing
    // adds nothing.
    EXPECT_EQ(t->all_objects(true), t->all_objects(false));
}

TEST(AdvancedCatalog, BadLinesAreSkippedAndEmptyNumbersStoredAsNull) {
    // ngc1 and ngc2 are valid. ngc3 has the ra value "one", ngc4 has three fields, and the
    // prefixed ngc5 line has 16 fields. With the comment and blank lines, only two rows are
    // stored.
    TestDb t("# id;primary_name;...\n" + adv("ngc1") + adv("ngc2", "1.5", "-20.25", "") +
             adv("ngc3", "one") + "ngc4;too;few\n" + adv("ngc5").insert(0, "x;") + "\n   \n");
    EXPECT_EQ(t->advanced_count(), 2);
    const Json ngc2 = *t->get_object("ngc2");
    EXPECT_TRUE(ngc2["vmag"].is_null());
    EXPECT_EQ(ngc2["ra_hours"], 1.5);
    EXPECT_EQ(ngc2["messier"], "");  // stored verbatim as empty text
    // A skipped line yields no row at all, so the lookup comes back empty rather than holding a
    // partial record.
    EXPECT_FALSE(t->get_object("ngc3"));
}

TEST(AdvancedCatalog, FirstLineOfARepeatedIdWinsAndRowsAreNeverRewritten) {
    // The id ngc10 appears twice, with ra 1.0 and then 2.0, so the file has three data lines but
    // only two distinct ids.
    TestDb t(adv("ngc10", "1.0") + adv("ngc10", "2.0") + adv("ngc11"));
    EXPECT_EQ(t->advanced_count(), 2);
    EXPECT_EQ((*t->get_object("ngc10"))["ra_hours"], 1.0);

    // The table never reaches the file's three data lines, so the next start inserts again,
    // adding only ids that are missing.
    t->execute("UPDATE advanced_objects SET primary_name = 'kept' WHERE id = 'ngc10'");
    t->execute("DELETE FROM advanced_objects WHERE id = 'ngc11'");
    t.reopen();
    // ngc11 comes back from the file, and the edited ngc10 is left alone, so the count is again 2.
    EXPECT_EQ(t->advanced_count(), 2);
    EXPECT_EQ((*t->get_object("ngc10"))["primary_name"], "kept");
}

TEST(AdvancedCatalog, RowsStayWhenTheFileGoesAway) {
    TestDb t(adv("ngc1") + adv("ngc2"));
    std::filesystem::remove(t.csv_path());
    // A missing file loads nothing, and it deletes nothing either.
    t.reopen();
    EXPECT_EQ(t->advanced_count(), 2);
}

TEST(AdvancedCatalog, EachTableTakesItsOwnScores) {
    TestDb t(adv("ngc1977") + adv("ngc2237") + adv("ngc99999"));
    auto score = [&](const std::string& table, const std::string& id) {
        // The id is bound as a parameter, while the table name is one of two fixed strings.
        return t->query_one("SELECT popularity FROM " + table + " WHERE id = ?",
                            {id})["popularity"];
    };
    EXPECT_EQ(score("advanced_objects", "ngc1977"), 73560);
    EXPECT_EQ(score("advanced_objects", "ngc99999"), 0);
    // ngc2237 is a curated id too.
    EXPECT_EQ(score("advanced_objects", "ngc2237"), adv_popularity_of("ngc2237"));
    EXPECT_EQ(score("objects", "ngc2237"), popularity_of("ngc2237"));
}

// What the night sends of the advanced catalogue comes from the table, in id order, built once
// per generation: the same list until seeding or scoring changes a row, then a fresh one.
TEST(AdvancedCatalog, CoordinatesFollowTheTableAndItsGeneration) {
    // The three rows go in as ngc2, ngc1977 and ic10, and ngc2 has an empty vmag.
    TestDb t(adv("ngc2", "2.5", "-1.5", "") + adv("ngc1977") + adv("ic10", "0.34", "59.3", "10.3"));
    const auto first = t->advanced_coordinates();
    ASSERT_EQ(first->size(), 3u);
    std::vector<std::string> order;
    for (const auto& row : *first) order.push_back(row.id);
    // The order is plain string order: "ngc1977" sorts before "ngc2" because '1' < '2' at the
    // fourth character.
    EXPECT_EQ(order, (std::vector<std::string>{"ic10", "ngc1977", "ngc2"}));
    const AdvancedCoordinates& ngc2 = (*first)[2];
    EXPECT_EQ(ngc2.ra_hours, 2.5);
    EXPECT_EQ(ngc2.dec_deg, -1.5);
    EXPECT_TRUE(ngc2.vmag.is_null());
    EXPECT_EQ(ngc2.otype, "galaxy");
    EXPECT_EQ((*first)[1].popularity, 73560);
    // The pointers are compared, not the lists, so the second call must return the very object
    // built by the first.
    EXPECT_EQ(t->advanced_coordinates(), first);  // shared while nothing changed

    const long long generation = t->catalog_generation();
    t->execute("UPDATE advanced_objects SET popularity = NULL WHERE id = 'ngc1977'");
    t->apply_popularity();
    // Rescoring restores the same 73560, yet the generation still moves, so a new list object is
    // built even though its values match the old one.
    EXPECT_NE(t->catalog_generation(), generation);
    const auto second = t->advanced_coordinates();
    EXPECT_NE(second, first);
    EXPECT_EQ((*second)[1].popularity, 73560);

    // Another database never shares a generation, even with the same rows.
    TestDb other(adv("ngc2", "2.5", "-1.5", "") + adv("ngc1977") +
                 adv("ic10", "0.34", "59.3", "10.3"));
    EXPECT_NE(other->catalog_generation(), t->catalog_generation());
}

// Every data line of the shipped file must become a row, or each start would parse it again.
TEST(AdvancedCatalog, ShippedFileLoadsWhole) {
    const auto csv = resource_dir() / "app" / "data" / "openned.csv";
    ASSERT_TRUE(std::filesystem::exists(csv));
    test::TempDir dir;
    Database db(test::db_paths(dir, csv));
    // csv_adv_count counts every data line, including unusable ones. A bad line or a repeated id
    // in the shipped file would leave the table smaller than this count.
    EXPECT_EQ(db.advanced_count(), static_cast<long long>(csv_adv_count(test::read_file(csv))));
    EXPECT_GE(db.advanced_count(), 7408);
    EXPECT_EQ(
        db.query_one("SELECT popularity FROM advanced_objects WHERE id = 'ngc2239'")["popularity"],
        81320);
}

TEST(AdvancedCatalog, FileThatIsNotUtf8OrUnreadableStopsTheOpening) {
    test::TempDir dir;
    test::write_file(dir / "latin1.csv",
                     adv("ngc1") + "ngc2;Caf\xe9;;;;galaxy;1;2;3;1;Cet;;;x;y\n");
    // A directory with a .csv name exists at the path but cannot be read as a file.
    std::filesystem::create_directory(dir / "folder.csv");
    for (const char* name : {"latin1.csv", "folder.csv"})
        EXPECT_THROW(Database(test::db_paths(dir, dir / name)), std::runtime_error) << name;
}

TEST(CatalogListing, CustomsThenMessierByNumberThenCuratedByIdThenAdvanced) {
    TestDb t(adv("ic10") + adv("ngc1"));
    t->add_custom({{"id", "u_2"}, {"primary_name", "alpha"}, {"ra_hours", 1}, {"dec_deg", 2}});
    // The customs are added as u_2 then u_1, named alpha and Zeta, so their order in the listing
    // comes from the names, not from insertion.
    t->add_custom({{"id", "u_1"}, {"primary_name", "Zeta"}, {"ra_hours", 1}, {"dec_deg", 2}});

    const auto plain = ids(t->all_objects());
    ASSERT_EQ(plain.size(), 2u + 197u);
    EXPECT_EQ(plain[0], "u_1");  // Zeta: capitals sort first
    EXPECT_EQ(plain[1], "u_2");
    // Positions 2 to 111 hold m1 to m110 in numeric order, so m2 comes before m10, unlike string
    // order.
    for (int m = 1; m <= 110; ++m) EXPECT_EQ(plain[1 + m], "m" + std::to_string(m));
    // From index 112 on, the remaining curated ids appear in plain string order.
    const std::vector<std::string> others(plain.begin() + 112, plain.end());
    EXPECT_TRUE(std::is_sorted(others.begin(), others.end()));
    EXPECT_EQ(std::vector<std::string>(others.begin(), others.begin() + 3),
              (std::vector<std::string>{"abell21", "b33", "cr399"}));
    EXPECT_EQ(std::vector<std::string>(others.end() - 3, others.end()),
              (std::vector<std::string>{"sh2-155", "sh2-276", "smc"}));

    // Passing true appends the advanced rows after everything else, each marked _adv. The count_if
    // shows that only those two rows carry the marker.
    const Json all = t->all_objects(true);
    ASSERT_EQ(all.size(), plain.size() + 2);
    EXPECT_EQ(all[all.size() - 2]["id"], "ic10");
    EXPECT_EQ(all.back()["id"], "ngc1");
    EXPECT_EQ(all.back()["_adv"], true);
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(), [](const Json& r) { return r.contains("_adv"); }), 2);
}

TEST(CatalogLookup, CuratedThenCustomThenAdvancedWithMissingKeysCompleted) {
    // The advanced file repeats a curated id (m31) and a custom id (u_9), and adds one id of its
    // own (ngc1).
    TestDb t(adv("m31") + adv("u_9") + adv("ngc1"));
    t->add_custom({{"id", "u_9"}, {"primary_name", "Mine"}, {"ra_hours", 1.25}, {"dec_deg", -3}});

    EXPECT_EQ((*t->get_object("m31"))["messier"], "M31");  // curated shadows advanced
    // The custom row is filled out to the full key set. otype gets the default galaxy, text fields
    // become empty strings, and vmag, distance and wiki become null. dec -3 reads back as -3.0
    // from a REAL column. Without an otype, search is the lowercased name, the word custom and the
    // id.
    EXPECT_EQ(
        dump_compact(*t->get_object("u_9")),
        R"({"id":"u_9","primary_name":"Mine","otype":"galaxy","ra_hours":1.25,"dec_deg":-3.0,)"
        R"("vmag":null,"size_am":"","constellation":"","blurb":"","search":"mine | custom | u_9",)"
        R"("messier":"","ngcic":"","other":"","distance":null,"wiki":null})");
    const Json advanced = *t->get_object("ngc1");
    // A direct lookup of an advanced row returns its 16 columns without the _adv marker that the
    // listing adds.
    EXPECT_EQ(advanced.size(), 16u);
    EXPECT_FALSE(advanced.contains("_adv"));
    EXPECT_FALSE(t->get_object("M31"));  // exact and case-sensitive
    EXPECT_FALSE(t->get_object("nothing"));
}

TEST(CustomTargets, AddReplaceListDelete) {
    TestDb t;
    const Json first = {{"id", "u_8c41e07d9a12345"}, {"primary_name", "Orion Wisp"},
                        {"otype", "nebula"},         {"ra_hours", 5.5},
                        {"dec_deg", -1.0},           {"vmag", 9.5},
                        {"size_am", "6x4"},          {"constellation", "ORI"},
                        {"blurb", nullptr}};
    EXPECT_EQ(t->add_custom(first), "u_8c41e07d9a12345");
    Json rec = t->customs()[0];
    // The search text is the lowercased name, the given otype, the word custom and the id, joined
    // with " | ".
    EXPECT_EQ(rec["search"], "orion wisp | nebula | custom | u_8c41e07d9a12345");
    // A null blurb is stored as empty text.
    EXPECT_EQ(rec["blurb"], "");

    Json second = first;
    second["primary_name"] = "Wisp";
    second.erase("otype");
    // Adding the same id again replaces the row instead of adding a second one.
    t->add_custom(second);
    ASSERT_EQ(t->customs().size(), 1u);
    rec = t->customs()[0];
    EXPECT_EQ(rec["primary_name"], "Wisp");
    EXPECT_EQ(rec["otype"], "galaxy");
    // The dropped otype falls back to galaxy in its column but is left out of the search text.
    EXPECT_EQ(rec["search"], "wisp | custom | u_8c41e07d9a12345");

    EXPECT_TRUE(t->is_custom("u_8c41e07d9a12345"));
    EXPECT_FALSE(t->is_custom("m31"));
    t->delete_custom("u_8c41e07d9a12345");
    t->delete_custom("u_8c41e07d9a12345");  // no error
    EXPECT_FALSE(t->is_custom("u_8c41e07d9a12345"));
    EXPECT_EQ(t->customs(), Json::array());
}

TEST(CustomTargets, NullRequiredValueIsTheDatabasesError) {
    TestDb t;
    EXPECT_THROW(
        t->add_custom({{"id", "u_1"}, {"primary_name", nullptr}, {"ra_hours", 1}, {"dec_deg", 2}}),
        DatabaseError);
    EXPECT_THROW(t->add_custom({{"id", "u_1"}, {"primary_name", "x"}, {"ra_hours", 1}}),
                 DatabaseError);
    // Neither failed add leaves a row behind.
    EXPECT_FALSE(t->is_custom("u_1"));
}

}  // namespace
}  // namespace gw
