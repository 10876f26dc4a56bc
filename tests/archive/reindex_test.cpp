/*
 * Tests the archive re-index, which walks the image folder, reads each candidate FITS file,
 * records it in the database and returns counts of found, added, skipped and failed files. The
 * fixture points the archive at the test database's image folder, writes frames built from header
 * cards, and reads the records back keyed by stored path. The cases cover how folder layout and
 * headers choose object and frame type, and which files count as candidates. They also cover
 * matching against known records, the order new records take, unreadable names and files, renaming
 * of control characters and out-of-range exposures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "archive/archive.h"
#include "support/fits_writer.h"
#include "support/test_db.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using test::fits_card;
using test::fits_quote;

// Builds a tiny 2x2 frame holding 1, 2, 3, 4 with the given cards in order; an empty list gives a
// frame with no extra keywords, so object and type must then come from the path or from defaults.
std::string small_frame(const std::vector<std::pair<std::string, std::string>>& cards) {
    std::vector<std::string> records;
    for (const auto& [k, v] : cards) records.push_back(fits_card(k, v));
    return test::fits_image(16, {2, 2}, {1, 2, 3, 4}, records);
}

// Mirrors the JSON that reindex() returns, so tests compare whole summaries with one EXPECT_EQ; in
// each full summary below, found equals added + skipped + failed, e.g. summary(8, 7, 0, 1).
Json summary(long long found, long long added, long long skipped, long long failed) {
    return Json{{"found", found}, {"added", added}, {"skipped", skipped}, {"failed", failed}};
}

class ReindexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fixes the time zone to UTC so any local-time conversion gives the same result on every
        // host.
        setenv("TZ", "UTC0", 1);
        tzset();
        // The archive root is the image folder the test database already names; put() writes below
        // it.
        archive = fs::path(db->image_dir());
    }
    void put(const std::string& rel, const std::string& bytes) {
        // Creates missing parent folders first, since the relative path may name folders that do
        // not exist yet.
        fs::create_directories((archive / rel).parent_path());
        test::write_file(archive / rel, bytes);
    }
    // The records by stored path.
    std::map<std::string, Json> records() {
        std::map<std::string, Json> out;
        // Keyed by the stored relative path; two records with one path would leave only the last
        // in the map.
        for (const auto& r : db->images()) out[r["file"].get<std::string>()] = r;
        return out;
    }

    test::TestDb db;
    fs::path archive;
};

TEST_F(ReindexTest, MissingArchiveFolderGivesZeros) {
    // Points the setting at a folder that was never created: the re-index must report all zeros
    // and must not create it.
    db->set_setting("image_dir", (archive / "nowhere").string());
    EXPECT_EQ(Archive(*db).reindex(), summary(0, 0, 0, 0));
    EXPECT_FALSE(fs::exists(archive / "nowhere"));
}

TEST_F(ReindexTest, LayoutDecidesObjectAndFrameType) {
    const std::string flat_light = small_frame({{"OBJECT", fits_quote("M31")},
                                                {"IMAGETYP", fits_quote("Light Frame")},
                                                {"EXPTIME", "60"},
                                                {"DATE-OBS", fits_quote("2024-05-01T23:10:00")}});
    struct Case {
        std::string rel;
        std::string bytes;
        Json object_id;
        std::string object_name;
        std::string imagetyp;
    };
    const Case cases[] = {
        // The folder layout wins over the header.
        {"NGC 7000/2024-05-01_2300/flats/f1.fits", flat_light, "ngc7000", "North America Nebula",
         "flat"},
        {"My Target/darks/d1.fit", small_frame({{"IMAGETYP", fits_quote("Light")}}), nullptr,
         "My Target", "dark"},
        // "Lights" is not a frame-type folder: the parent names the object, IMAGETYP the type.
        {"Zqx Field/Lights/l1.FIT", small_frame({{"IMAGETYP", fits_quote("Bias")}}), nullptr,
         "Lights", "bias"},
        // Directly in the archive: the OBJECT value, else the stem.
        {"m31.fit", small_frame({}), "m31", "Andromeda Galaxy", "light"},
        {"loose.fits", small_frame({{"OBJECT", fits_quote("M42")}}), "m42", "Orion Nebula",
         "light"},
        // A folder that resolves to nothing, an OBJECT that does.
        {"Zqx Session/x1.fits", small_frame({{"OBJECT", fits_quote("M81")}}), "m81",
         "Bode's Galaxy", "light"},
        {"Zqx Stuff/Qzz/deep/lights/x2.fits", small_frame({{"OBJECT", fits_quote("Zqx Thing")}}),
         nullptr, "Qzz", "light"},
    };
    // Every case file is written before the single re-index run, so the counts cover all of them
    // together.
    for (const auto& c : cases) put(c.rel, c.bytes);
    // Not candidates: other extensions and the spool files of uploads in flight.
    put("M31/x.fts", flat_light);
    put(".gwtmp-spool-0123456789abcdef", flat_light);
    // Candidates that fail: not FITS.
    put("M31/jpeg.fits", "\xFF\xD8\xFF\xE0 JFIF");

    const std::size_t n = std::size(cases);
    // n is 7, so this expects summary(8, 7, 0, 1): the seven cases plus the JPEG-bytes file with a
    // .fits name are found, while the .fts file and the spool file are not counted at all.
    EXPECT_EQ(Archive(*db).reindex(), summary(n + 1, n, 0, 1));
    auto recs = records();
    ASSERT_EQ(recs.size(), n);
    for (const auto& c : cases) {
        const Json& r = recs[c.rel];
        EXPECT_EQ(r["object_id"], c.object_id) << c.rel;
        EXPECT_EQ(r["object_name"], c.object_name) << c.rel;
        EXPECT_EQ(r["imagetyp"], c.imagetyp) << c.rel;
        // orig_name keeps the file's own name with its case and extension, so l1.FIT stays l1.FIT.
        EXPECT_EQ(r["orig_name"], fs::path(c.rel).filename().string()) << c.rel;
    }
    // Only this case carries EXPTIME and DATE-OBS; the layout overrode object and type but not
    // these, which come through as a number and as the header text.
    const Json& flat = recs["NGC 7000/2024-05-01_2300/flats/f1.fits"];
    EXPECT_EQ(flat["exposure"], 60.0);
    EXPECT_EQ(flat["date_obs"], "2024-05-01T23:10:00");

    // A second run adds nothing.
    EXPECT_EQ(Archive(*db).reindex(), summary(n + 1, 0, n, 1));
}

TEST_F(ReindexTest, KnownPathsIgnoreCaseAndSeparator) {
    // Stored with backslashes and upper case while the file on disk is all lower case with
    // slashes, so a.fit must match it and be skipped, and b.fit is new: summary(2, 1, 1, 0).
    Json rec = {{"file", "M31\\2024-03-01_2130\\lights\\A.FIT"},
                {"orig_name", "A.FIT"},
                {"object_name", "M31"},
                {"ingested_at", "2024-03-02T08:15:00"}};
    db->add_image(rec);
    put("m31/2024-03-01_2130/lights/a.fit", small_frame({}));
    put("m31/2024-03-01_2130/lights/b.fit", small_frame({}));
    EXPECT_EQ(Archive(*db).reindex(), summary(2, 1, 1, 0));
}

// Written in scrambled order; records are expected in path order, compared component by component
// in byte order, so upper-case "B" comes first.
TEST_F(ReindexTest, NewRecordsFollowThePathOrder) {
    for (const char* rel : {"b/z.fit", "a/b.fit", "a b/a.fit", "a/a.fit", "B/a.fit"})
        put(rel, small_frame({}));
    Archive(*db).reindex();
    std::vector<std::string> order;
    for (const auto& r : db->images()) order.push_back(r["file"]);
    // Component by component: "a" sorts before "a b" although a blank sorts before a slash.
    EXPECT_EQ(order,
              (std::vector<std::string>{"B/a.fit", "a/a.fit", "a/b.fit", "a b/a.fit", "b/z.fit"}));
}

TEST_F(ReindexTest, UnreadableNamesAndFilesFail) {
    // A folder name with a byte that is not valid UTF-8: the file is found but never recorded.
    put(std::string("bad\xff/x.fit"), small_frame({}));
    put("ok/y.fit", small_frame({}));
    put("ok/unreadable.fit", small_frame({}));
    fs::permissions(archive / "ok/unreadable.fit", fs::perms::none);
    // Under root the permission bits do not stop reads, so the test checks whether the file is
    // really readable and expects one failure (the bad name) or two.
    const bool root = test::read_file(archive / "ok/unreadable.fit").size() > 0;
    const Json s = Archive(*db).reindex();
    EXPECT_EQ(s["found"], 3);
    EXPECT_EQ(s["failed"], root ? 1 : 2);
    for (const auto& r : db->images()) EXPECT_NE(r["file"], std::string("bad\xff/x.fit"));
    // Gives the owner back its rights on the file after the checks.
    fs::permissions(archive / "ok/unreadable.fit", fs::perms::owner_all);
}

// Hand-copied names with control characters are renamed to their safe form (the first free one)
// before they are recorded; a folder holding them is left alone and counts as failed.
TEST_F(ReindexTest, ControlCharactersInNamesAreMadeSafe) {
    put("m31/a\x01"
        "b.fit",
        small_frame({}));
    put("m31/a_b.fit", small_frame({}));  // the safe form is taken: the next free one is used
    put("m31/tab\there.fit", small_frame({}));
    put("bad\x02"
        "dir/x.fit",
        small_frame({}));
    const Json s = Archive(*db).reindex();
    // Four found: three files are added under safe names, and the one inside the control-character
    // folder fails.
    EXPECT_EQ(s, summary(4, 3, 0, 1));
    const auto recs = records();
    // a\x01b.fit becomes a_b_2.fit because a_b.fit already exists, and the tab in the other name
    // becomes an underscore.
    for (const char* rel : {"m31/a_b.fit", "m31/a_b_2.fit", "m31/tab_here.fit"}) {
        EXPECT_TRUE(recs.contains(rel)) << rel;
        EXPECT_TRUE(fs::is_regular_file(archive / rel)) << rel;
    }
    // The original control-character file is gone after the rename, not copied.
    EXPECT_FALSE(fs::exists(archive / "m31/a\x01"
                                      "b.fit"));
    // The folder with a control character is not renamed, so its file stays where it was.
    EXPECT_TRUE(fs::exists(archive / "bad\x02"
                                     "dir/x.fit"));
    // A second run finds the renamed files recorded.
    EXPECT_EQ(Archive(*db).reindex(), summary(4, 0, 3, 1));
}

TEST_F(ReindexTest, ExposuresBeyondTheBoundAreNoValue) {
    put("Huge/s/lights/a.fit", small_frame({{"EXPTIME", "1.7E308"}}));
    // An out-of-range EXPTIME counts as no value, and b then takes its exposure from EXPOSURE
    // (30); 1e7 in c is still within the bound.
    put("Huge/s/lights/b.fit", small_frame({{"EXPTIME", "1.7E308"}, {"EXPOSURE", "30"}}));
    put("Huge/s/lights/c.fit", small_frame({{"EXPTIME", "10000000"}}));
    EXPECT_EQ(Archive(*db).reindex(), summary(3, 3, 0, 0));
    const auto recs = records();
    EXPECT_EQ(recs.at("Huge/s/lights/a.fit")["exposure"], nullptr);
    EXPECT_EQ(recs.at("Huge/s/lights/b.fit")["exposure"], 30.0);
    EXPECT_EQ(recs.at("Huge/s/lights/c.fit")["exposure"], 1e7);
}

}  // namespace
}  // namespace gw
