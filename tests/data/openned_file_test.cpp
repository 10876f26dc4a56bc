/*
 * Checks the shipped advanced catalogue file against what the program relies on. The heading must
 * credit the source catalogue, with its licence text beside it. Every data line must split into
 * fifteen well-formed fields, every key of the advanced popularity table must have a row, and
 * chosen entries must map to the expected names and types. All tests share one parsed CatalogFile,
 * read on first use.
 */
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numfmt.h"
#include "common/text.h"
#include "data/adv_popularity_data.h"
#include "data/catalog_data.h"
#include "shell/paths.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// Resolved once from resource_dir() and reused, so every test reads the same folder.
const fs::path& data_folder() {
    static const fs::path dir = resource_dir() / "app" / "data";
    return dir;
}

// heading holds the '#' lines and rows holds the data lines split at ';'; bytes keeps the whole
// file for checks on the raw text.
struct CatalogFile {
    std::vector<std::string> heading;
    std::vector<std::vector<std::string>> rows;
    std::string bytes;
};

// The advanced catalogue file, read once: comment lines and data lines split at ";".
const CatalogFile& catalog_file() {
    // A static local set by an immediately called lambda, so the file is read and split on the
    // first call only and kept for the rest of the run.
    static const CatalogFile file = [] {
        CatalogFile f;
        f.bytes = test::read_file(data_folder() / "openned.csv");
        for (auto& line : split(f.bytes, '\n')) {
            // Dropping a trailing carriage return makes CRLF files split like LF ones; without it,
            // the last field of each line would end in '\r'.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Any line starting with '#' joins the heading, wherever it sits; blank or
            // whitespace-only lines are dropped, and everything else is data.
            if (line.starts_with("#"))
                f.heading.push_back(line);
            else if (!trim(line).empty())
                f.rows.push_back(split(line, ';'));
        }
        return f;
    }();
    return file;
}

// Column positions in a split data line, in file order; the order must match the file's fifteen
// columns, because the values are used as indices.
enum Field {
    ID,
    PRIMARY,
    MESSIER,
    NGCIC,
    OTHER,
    OTYPE,
    RA,
    DEC,
    VMAG,
    SIZE,
    CON,
    DIST,
    WIKI,
    BLURB,
    SEARCH
};

TEST(AdvancedCatalogFile, CreditsOpenNgcAndShipsItsLicence) {
    const auto& f = catalog_file();
    // An empty read is reported with the expected path before the other checks run.
    ASSERT_FALSE(f.bytes.empty()) << "missing " << data_folder() / "openned.csv";
    EXPECT_TRUE(f.bytes.starts_with("#"));
    const std::string heading = join(f.heading, "\n");
    EXPECT_NE(heading.find("OpenNGC"), std::string::npos);
    EXPECT_NE(heading.find("Mattia Verga"), std::string::npos);
    EXPECT_NE(heading.find("CC-BY-SA-4.0"), std::string::npos);
    const std::string licence = test::read_file(data_folder() / "OpenNGC-CC-BY-SA-4.0.txt");
    EXPECT_NE(licence.find("Attribution-ShareAlike 4.0 International"), std::string::npos);
    EXPECT_TRUE(is_valid_utf8(f.bytes));
}

TEST(AdvancedCatalogFile, EveryLineHoldsFifteenWellFormedFields) {
    const auto& f = catalog_file();
    // Strictly more data lines than the 7408 keys of the popularity table.
    ASSERT_GT(f.rows.size(), 7408u);
    // Looser than the table's key form: any run of lower-case letters and digits may follow the
    // number.
    const std::regex id_form("(ngc|ic)[1-9][0-9]*[a-z0-9]*");
    // Empty, or "M" followed by a number with no leading zero.
    const std::regex messier_form("(M[1-9][0-9]*)?");
    std::set<std::string> ids;
    for (const auto& row : f.rows) {
        // ASSERT stops the test on a short row before the indexed fields below go out of range.
        ASSERT_EQ(row.size(), 15u) << join(row, ";");
        const std::string& id = row[ID];
        SCOPED_TRACE(id);
        EXPECT_TRUE(std::regex_match(id, id_form));
        EXPECT_TRUE(ids.insert(id).second) << "repeated id";
        EXPECT_FALSE(row[PRIMARY].empty());
        EXPECT_FALSE(row[NGCIC].empty());
        EXPECT_TRUE(std::regex_match(row[MESSIER], messier_form));
        EXPECT_TRUE(is_type_key(row[OTYPE])) << row[OTYPE];
        const auto ra = parse_double(row[RA]);
        const auto dec = parse_double(row[DEC]);
        ASSERT_TRUE(ra && dec) << row[RA] << " " << row[DEC];
        EXPECT_TRUE(*ra >= 0 && *ra < 24) << *ra;
        EXPECT_TRUE(*dec >= -90 && *dec <= 90) << *dec;
        if (!row[VMAG].empty()) {
            EXPECT_TRUE(parse_double(row[VMAG])) << row[VMAG];
        }
        // The wiki column is empty in every advanced row.
        EXPECT_EQ(row[WIKI], "");
        EXPECT_FALSE(row[BLURB].empty());
        // The search text ends with " | " and the id, and is entirely lower case.
        EXPECT_TRUE(row[SEARCH].ends_with(" | " + id)) << row[SEARCH];
        EXPECT_EQ(row[SEARCH], to_lower(row[SEARCH]));
    }
}

TEST(AdvancedCatalogFile, HoldsARowForEveryScoredKey) {
    std::set<std::string> ids;
    for (const auto& row : catalog_file().rows) ids.insert(row[ID]);
    std::vector<std::string> missing;
    for (const auto& e : ADV_POPULARITY)
        if (!ids.count(std::string(e.id))) missing.emplace_back(e.id);
    // The message is built only when the check fails, so front() is read only when missing is not
    // empty.
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front();
}

TEST(AdvancedCatalogFile, MapsOpenNgcEntries) {
    std::map<std::string, std::vector<std::string>> by_id;
    // One row per id; ids are unique, as the previous test checks.
    for (const auto& row : catalog_file().rows) by_id[row[ID]] = row;

    struct Case {
        const char* id;
        const char* primary;
        const char* messier;
        const char* ngcic;
        const char* otype;
    };
    const Case cases[] = {
        {"ngc224", "Andromeda Galaxy", "M31", "NGC 224", "galaxy"},
        {"ngc1023a", "NGC 1023A", "", "NGC 1023A", "galaxy"},
        {"ic1259ned01", "IC 1259 NED01", "", "IC 1259 NED01", "galaxy"},
        {"ic1396", "IC 1396", "", "IC 1396", "nebula"},  // cluster with nebulosity
        {"ngc1977", "Running Man Nebula", "", "NGC 1977", "nebula"},
        {"ngc6405", "Butterfly Cluster", "M6", "NGC 6405", "open_cluster"},
        {"ngc6853", "Dumbbell Nebula", "M27", "NGC 6853", "planetary"},
        {"ngc6960", "Veil Nebula", "", "NGC 6960", "supernova_remnant"},
        {"ngc5139", "Omega Centauri", "", "NGC 5139", "globular"},
        {"ngc7317", "NGC 7317", "", "NGC 7317", "galaxy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(by_id.count(c.id));
        const auto& row = by_id.at(c.id);
        EXPECT_EQ(row[PRIMARY], c.primary);
        EXPECT_EQ(row[MESSIER], c.messier);
        EXPECT_EQ(row[NGCIC], c.ngcic);
        EXPECT_EQ(row[OTYPE], c.otype);
    }
    const auto& m31 = by_id.at("ngc224");
    EXPECT_EQ(m31[CON], "And");
    // The file keeps two decimals of magnitude, "3.44", where the curated m31 row has 3.4.
    EXPECT_EQ(m31[VMAG], "3.44");
    EXPECT_TRUE(m31[SEARCH].starts_with("m31 | ngc 224 | andromeda galaxy | ")) << m31[SEARCH];
    EXPECT_EQ(by_id.at("ngc5904")[CON], "Ser") << "OpenNGC's Se1 and Se2 are Serpens";

    // Duplicates (NGC 2244 is NGC 2239), stars (IC 1318 is gamma Cygni) and double stars
    // (IC 1) are left out.
    for (const char* id : {"ngc2244", "ic1318", "ic1"}) EXPECT_FALSE(by_id.count(id)) << id;
}

}  // namespace
}  // namespace gw
