/*
 * Checks how Archive::ingest files an uploaded FITS frame. The upload's bytes sit in a spool file
 * inside the archive; ingest reads the header, resolves the object, picks a session folder and a
 * free file name, stores the bytes there and records the image in the test database. The fixture
 * sets TZ to a rule with daylight saving time, so session names and gaps follow local clock
 * readings. It also builds the catalogue resolver and one Archive for the test, and restores TZ
 * afterwards. Every call goes through file, which holds an ArchiveUse for its duration.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>

#include "archive/archive.h"
#include "archive/imglib.h"
#include "archive/ingest.h"
#include "common/json_values.h"
#include "common/safe_paths.h"
#include "support/fits_writer.h"
#include "support/test_db.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using test::fits_card;
using test::fits_quote;

// Central Europe: a zone with daylight saving time.
constexpr const char* ZONE = "CET-1CEST,M3.5.0,M10.5.0/3";

// Wraps the given header cards in a 4×3 image with pixel values 1 to 12, 16-bit unless bitpix says
// otherwise.
std::string frame(const std::vector<std::pair<std::string, std::string>>& cards, int bitpix = 16) {
    std::vector<std::string> records;
    for (const auto& [k, v] : cards) records.push_back(fits_card(k, v));
    return test::fits_image(bitpix, {4, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, records);
}

class IngestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The prior TZ is kept so TearDown can restore it; tzset makes the C library reread the
        // variable.
        if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
        setenv("TZ", ZONE, 1);
        tzset();
        archive = fs::path(db->image_dir());
        fs::create_directories(archive);
        // The resolver is taken once from the database's catalogue and shared by every ingest in
        // the test.
        resolver = catalog_resolver(*db);
        frames = std::make_unique<Archive>(*db);
    }
    void TearDown() override {
        if (old_tz_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_tz_.c_str(), 1);
        tzset();
    }

    // The upload as the endpoint hands it over: its bytes in a spool file in the archive.
    Upload spooled(const std::string& filename, const std::string& bytes) {
        Upload u;
        u.filename = filename;
        u.size = bytes.size();
        // Numbered names keep each spool file in a test distinct. They lie inside the archive, so
        // ResultAndRecordOfAResolvedLight can check that none remains.
        u.spool = archive / (".gwtmp-spool-test-" + std::to_string(++spools_));
        test::write_file(u.spool, bytes);
        return u;
    }
    // Spools and files the upload. On success it also checks that ingest cleared the spool path
    // and that the stored file holds exactly the uploaded bytes.
    IngestResult ingest(const std::string& filename, const std::string& bytes,
                        const std::optional<std::string>& frame_type = std::nullopt,
                        const std::optional<std::string>& session = std::nullopt) {
        Upload u = spooled(filename, bytes);
        IngestResult r = file(u, frame_type, session);
        if (r.ok) {
            EXPECT_TRUE(u.spool.empty());
            EXPECT_EQ(test::read_file(archive / r.stored), bytes);
        }
        return r;
    }
    // Fails the test with the error text when filing did not succeed, and returns the
    // archive-relative path.
    std::string stored(const IngestResult& r) {
        EXPECT_TRUE(r.ok) << r.error;
        return r.stored;
    }

    // Files one upload as the ingest route does, under a hold of the archive.
    IngestResult file(Upload& u, const std::optional<std::string>& frame_type,
                      const std::optional<std::string>& session) {
        const ArchiveUse batch(*frames);
        return frames->ingest(batch, archive, *resolver, u, frame_type, session);
    }

    test::TestDb db;
    fs::path archive;
    std::shared_ptr<const Resolver> resolver;
    std::unique_ptr<Archive> frames;  // one for all threads of a test, as in the application

  private:
    std::string old_tz_;
    int spools_ = 0;
};

// "Light Frame" becomes light, the fraction of DATE-OBS is dropped, the filter's padding is
// trimmed, and OBJECT M31 resolves to the catalogue's m31 and its name. The session folder is the
// date and local clock time, 2024-03-01_2130, and all four frame-type folders are made beside
// lights.
TEST_F(IngestTest, ResultAndRecordOfAResolvedLight) {
    const std::string bytes = frame({{"OBJECT", fits_quote("M31")},
                                     {"IMAGETYP", fits_quote("Light Frame")},
                                     {"EXPTIME", "300."},
                                     {"DATE-OBS", fits_quote("2024-03-01T21:30:12.5")},
                                     {"FILTER", fits_quote(" Ha ")},
                                     {"INSTRUME", fits_quote("ZWO ASI2600MM")}});
    const IngestResult r = ingest("M31_Light_001.fits", bytes);
    EXPECT_EQ(r.file, "M31_Light_001.fits");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.object_id, "m31");
    EXPECT_EQ(r.object_name, "Andromeda Galaxy");
    EXPECT_EQ(r.designation, "M31");
    EXPECT_EQ(r.exposure, 300.0);
    EXPECT_EQ(r.date_obs, "2024-03-01T21:30:12");
    EXPECT_EQ(r.filter, "Ha");
    EXPECT_EQ(r.telescope, "ZWO ASI2600MM");
    EXPECT_EQ(r.imagetyp, "light");
    EXPECT_EQ(r.stored, "Andromeda Galaxy/2024-03-01_2130/lights/M31_Light_001.fits");
    EXPECT_EQ(r.slug, "Andromeda Galaxy");
    EXPECT_EQ(r.session, "2024-03-01_2130");
    for (const char* dir : {"lights", "bias", "darks", "flats"})
        EXPECT_TRUE(fs::is_directory(archive / "Andromeda Galaxy" / "2024-03-01_2130" / dir))
            << dir;

    const Json images = db->images();
    ASSERT_EQ(images.size(), 1u);
    const Json& rec = images[0];
    EXPECT_EQ(rec["file"], "Andromeda Galaxy/2024-03-01_2130/lights/M31_Light_001.fits");
    EXPECT_EQ(rec["orig_name"], "M31_Light_001.fits");
    EXPECT_EQ(rec["object_id"], "m31");
    // otype stays null for a resolved frame.
    EXPECT_TRUE(rec["otype"].is_null());
    EXPECT_NEAR(rec["ra_hours"].get<double>(), 0.712, 0.01);  // the catalogue's position
    EXPECT_EQ(rec["imagetyp"], "light");
    // 19 characters is the length of a timestamp such as 2024-03-02T08:15:00.
    EXPECT_EQ(rec["ingested_at"].get<std::string>().size(), 19u);
    // Nothing of the spool is left.
    for (const auto& e : fs::directory_iterator(archive)) EXPECT_TRUE(e.is_directory()) << e.path();
}

// The cases run in order in one archive, so repeated names take numbered suffixes: m31.fit, then
// m31_2.fit, then m31_3.fit. A directory part before a slash or backslash is dropped, an empty
// name becomes image.fit, and reserved device names gain an underscore in either letter case.
// Invalid UTF-8 becomes U+FFFD in both names, while control characters become underscores only in
// the stored name.
TEST_F(IngestTest, FileNames) {
    const std::string bytes = frame({{"OBJECT", fits_quote("Some Field")}});
    struct Case {
        std::string upload;
        std::string result_file;
        std::string stored_name;  // empty: refused with "not a .fit/.fits file"
    };
    // The 100-character stem is cut to 80 characters in the stored name; the reported file keeps
    // it whole.
    const std::string long_stem(100, 'x');
    // 80 four-byte characters: cut to whole characters within the bytes a name may have with
    // its extension and a numbered suffix (255 - 5 - 12 = 238 bytes: 59 characters).
    std::string emoji80, emoji59;
    for (int i = 0; i < 80; ++i) emoji80 += "\xF0\x9F\x8C\x8C";
    // 59 × 4 = 236 bytes fit within 238, and 60 × 4 = 240 would not.
    for (int i = 0; i < 59; ++i) emoji59 += "\xF0\x9F\x8C\x8C";
    const Case cases[] = {
        {"M31.FITS", "M31.FITS", "M31.FITS"},
        {"C:\\captures\\m31.fit", "m31.fit", "m31.fit"},
        {"dir/sub/m31.fit", "m31.fit", "m31_2.fit"},
        {"m31.fit", "m31.fit", "m31_3.fit"},
        {"", "image.fit", "image.fit"},
        {long_stem + ".fit", long_stem + ".fit", std::string(80, 'x') + ".fit"},
        {"con.fit", "con.fit", "con_.fit"},
        {"CON.fit", "CON.fit", "CON_.fit"},  // letter case counts on this file system
        {".fits", ".fits", ".fits.fit"},
        {"Ölberg.fits", "Ölberg.fits", "Ölberg.fits"},
        {std::string("bad\xff.fit"), "bad\xEF\xBF\xBD.fit", "bad\xEF\xBF\xBD.fit"},
        {"a\x01"
         "b\x1f\x7f\tc.fit",
         "a\x01"
         "b\x1f\x7f\tc.fit",
         "a_b___c.fit"},
        {emoji80 + ".fits", emoji80 + ".fits", emoji59 + ".fits"},
        {emoji80 + ".fits", emoji80 + ".fits", emoji59 + "_2.fits"},
        // Characters Windows refuses in names are replaced on every system.
        {"x:y.fits", "x:y.fits", "x_y.fits"},
        {"a*b?c\"d<e>f|g.fit", "a*b?c\"d<e>f|g.fit", "a_b_c_d_e_f_g.fit"},
        {"m31.fits.fz", "m31.fits.fz", ""},
        {"m31.fts", "m31.fts", ""},
        {"m31.fit.gz", "m31.fit.gz", ""},
    };
    for (const auto& c : cases) {
        const IngestResult r = ingest(c.upload, bytes);
        EXPECT_EQ(r.file, c.result_file) << c.upload;
        if (c.stored_name.empty()) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, "not a .fit/.fits file");
            continue;
        }
        const std::string path = stored(r);
        EXPECT_EQ(path, "Some Field/undated/lights/" + c.stored_name) << c.upload;
        // safe_join accepts each stored path under the archive root.
        EXPECT_TRUE(safe_join(archive, path)) << path;
        // orig_name keeps the uploaded name as reported, not the stored one.
        EXPECT_EQ(db->images().back()["orig_name"], c.result_file);
    }
}

// Each refusal leaves the spool path set for the caller and records no image. The cap is 1024 MB =
// 1,073,741,824 bytes: one byte more is refused, while exactly the cap passes. Spool create and
// write errors carried on the Upload are reported as shown, and empty or non-FITS content fails
// the SIMPLE check.
TEST_F(IngestTest, FailuresLeaveNothingRecorded) {
    const std::string light = frame({{"OBJECT", fits_quote("M42")}});
    struct Case {
        Upload upload;
        std::string error;
    };
    Upload too_big = spooled("big.fit", light);
    too_big.size = 1073741825;
    Upload exact = spooled("exact.fit", light);
    exact.size = 1073741824;  // at the cap: accepted as far as size goes
    Upload broken = spooled("broken.fit", light);
    broken.spool_write_error = "No space left on device";
    Upload no_spool = spooled("nospool.fit", light);
    no_spool.spool_create_error = "Permission denied";
    Case cases[] = {
        {spooled("m42.jpg", light), "not a .fit/.fits file"},
        {std::move(too_big), "file too large (max 1024 MB)"},
        {spooled("jpeg.fits", "\xFF\xD8\xFF\xE0 JFIF"), "not a FITS file (SIMPLE keyword missing)"},
        {spooled("empty.fits", ""), "not a FITS file (SIMPLE keyword missing)"},
        {std::move(broken), "could not write to the archive: No space left on device"},
        {std::move(no_spool), "cannot write to archive folder " + archive.string()},
    };
    for (auto& c : cases) {
        const IngestResult r = file(c.upload, std::nullopt, std::nullopt);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error) << c.upload.filename;
        EXPECT_FALSE(c.upload.spool.empty()) << "the spool stays the caller's to remove";
    }
    EXPECT_EQ(db->images().size(), 0u);
    // Filed after the refusals, the exact-size upload shows that the cap itself is accepted.
    EXPECT_TRUE(file(exact, std::nullopt, std::nullopt).ok);
}

// "M 81" and "M81" both resolve to Bodes Galaxy. 03:30 is 5.5 h after 22:00 and joins that
// session, and so does the dark at 04:00. 21:00 the next day is 17 h after 04:00 and starts a new
// session. On 31 March the clocks jump from 02:00 to 03:00, yet 01:45 still names its folder 0145.
TEST_F(IngestTest, SessionsFollowTheObjectsFrames) {
    const auto light = [&](const std::string& obj, const std::string& date, const char* type) {
        std::vector<std::pair<std::string, std::string>> cards = {{"OBJECT", fits_quote(obj)},
                                                                  {"IMAGETYP", fits_quote(type)}};
        if (!date.empty()) cards.push_back({"DATE-OBS", fits_quote(date)});
        return frame(cards);
    };
    struct Case {
        std::string object;
        std::string date;
        const char* imagetyp;
        std::string stored;
    };
    const Case cases[] = {
        {"M 81", "2024-03-01T22:00:00", "Light", "Bodes Galaxy/2024-03-01_2200/lights/f.fit"},
        {"M81", "2024-03-02T03:30:00", "Light", "Bodes Galaxy/2024-03-01_2200/lights/f_2.fit"},
        // A dark of the same object within the night's session shares its folder.
        {"M81", "2024-03-02T04:00:00", "Dark Frame", "Bodes Galaxy/2024-03-01_2200/darks/f.fit"},
        {"M81", "2024-03-02T21:00:00", "Light", "Bodes Galaxy/2024-03-02_2100/lights/f.fit"},
        {"M81", "", "Light", "Bodes Galaxy/undated/lights/f.fit"},
        // An unresolved dark is filed under its own OBJECT text.
        {"Dark Library", "2024-03-02T04:00:00", "Dark", "Dark Library/2024-03-02_0400/darks/f.fit"},
        // Across the change to summer time the name still repeats the clock reading.
        {"M81", "2024-03-31T03:15:00", "Light", "Bodes Galaxy/2024-03-31_0315/lights/f.fit"},
        {"M81", "2024-03-31T01:45:00", "Light", "Bodes Galaxy/2024-03-31_0145/lights/f.fit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored(ingest("f.fit", light(c.object, c.date, c.imagetyp))), c.stored)
            << c.object << " " << c.date;
}

// An override type is trimmed and read regardless of case, so " Dark " files a Light as a dark,
// while "darks" does not take and the header's Flat decides. Without a usable OBJECT the file stem
// is the hint, and a position near M31 resolves a frame with no name.
TEST_F(IngestTest, HeaderRules) {
    struct Case {
        std::string filename;
        std::vector<std::pair<std::string, std::string>> cards;
        std::optional<std::string> override_type;
        std::string stored;
        Json exposure;
    };
    const Case cases[] = {
        {"x.fit", {{"IMAGETYP", fits_quote("Light")}}, " Dark ", "x/undated/darks/x.fit", nullptr},
        {"y.fit", {{"IMAGETYP", fits_quote("Flat")}}, "darks", "y/undated/flats/y.fit", nullptr},
        // OBJECT = 0 counts as no OBJECT: the stem is the hint.
        {"M42.fit",
         {{"OBJECT", "0"}},
         std::nullopt,
         "Orion Nebula/undated/lights/M42.fit",
         nullptr},
        // Position only, within 0.75 degrees of M31 (00h42m44s +41d16m).
        {"field.fit",
         {{"OBJCTRA", fits_quote("00 43 30")}, {"OBJCTDEC", fits_quote("+41 30 00")}},
         std::nullopt,
         "Andromeda Galaxy/undated/lights/field.fit",
         nullptr},
        // RA/DEC stand in when OBJCTRA/OBJCTDEC are empty.
        {"field2.fit",
         {{"OBJCTRA", fits_quote("")}, {"RA", "0.7124"}, {"DEC", "41.27"}},
         std::nullopt,
         "Andromeda Galaxy/undated/lights/field2.fit",
         nullptr},
        // The first usable exposure keyword wins; negative and logical values do not count.
        {"e1.fit",
         {{"EXPTIME", "-1"}, {"EXPOSURE", "T"}, {"EXPTIM", "12"}, {"ELAPTIME", "5"}},
         std::nullopt,
         "e1/undated/lights/e1.fit",
         12.0},
        {"e2.fit", {{"ELAPTIME", "0.5"}}, std::nullopt, "e2/undated/lights/e2.fit", 0.5},
        // Exposures beyond 10^7 s (or not finite) are no value, so that totals stay finite.
        {"e3.fit",
         {{"EXPTIME", "1.7E308"}, {"EXPOSURE", "20"}},
         std::nullopt,
         "e3/undated/lights/e3.fit",
         20.0},
        {"e4.fit", {{"EXPTIME", "10000000"}}, std::nullopt, "e4/undated/lights/e4.fit", 1e7},
        {"e5.fit", {{"EXPTIME", "10000000.5"}}, std::nullopt, "e5/undated/lights/e5.fit", nullptr},
        {"e6.fit", {{"EXPTIME", "1E999"}}, std::nullopt, "e6/undated/lights/e6.fit", nullptr},
        // Names the safe-path checks would refuse get an underscore.
        {"n.fit",
         {{"OBJECT", fits_quote("aux")}},
         std::nullopt,
         "aux_/undated/lights/n.fit",
         nullptr},
    };
    for (const auto& c : cases) {
        const IngestResult r = ingest(c.filename, frame(c.cards), c.override_type);
        EXPECT_EQ(stored(r), c.stored) << c.filename;
        // opt_json turns an absent exposure into null so it compares with the table.
        EXPECT_EQ(opt_json(r.exposure), c.exposure) << c.filename;
    }
}

// The header is read in pieces: one that runs past the first piece is read whole.
TEST_F(IngestTest, HeaderLongerThanOneReadPiece) {
    std::vector<std::string> records;
    // 1000 COMMENT records of 80 bytes each put 80,000 bytes ahead of the OBJECT card.
    for (int i = 0; i < 1000; ++i) records.push_back(test::fits_record("COMMENT padding"));
    records.push_back(fits_card("OBJECT", fits_quote("Far Card")));
    const std::string bytes = test::fits_image(16, {2, 2}, {1, 2, 3, 4}, records);
    // Confirms the file really exceeds 1.2 × 65,536 = 78,643 bytes.
    ASSERT_GT(bytes.size(), 65536u * 1.2);
    EXPECT_EQ(stored(ingest("late.fits", bytes)), "Far Card/undated/lights/late.fits");
}

// An explicit session names the folder as given, "nul" gains an underscore like other reserved
// names, and type "flat" files into flats.
TEST_F(IngestTest, ExplicitSessionAndLongNames) {
    const std::string long_object(130, 'Z');
    IngestResult r = ingest("a.fit", frame({{"OBJECT", fits_quote(long_object.substr(0, 60))}}),
                            std::nullopt, "Flats 2024");
    EXPECT_EQ(stored(r), std::string(60, 'Z') + "/Flats 2024/lights/a.fit");
    r = ingest("b.fit", frame({{"OBJECT", fits_quote("Zqx Test")}}), "flat", "nul");
    EXPECT_EQ(stored(r), "Zqx Test/nul_/flats/b.fit");
    EXPECT_TRUE(safe_join(archive, r.stored));

    // Object names are cut to 120 characters on character boundaries.
    const std::string wide = std::string(119, 'a') + "\xC3\xA9\xC3\xA9";  // 119 + 2 characters
    // With no header cards the file stem is the object name. 119 a's plus two é make 121
    // characters, so one é is dropped whole rather than split between its two bytes.
    r = ingest(wide + ".fit", frame({}));
    EXPECT_EQ(r.object_name, std::string(119, 'a') + "\xC3\xA9");
}

// The trigger makes every insert into images abort, so ingest throws. Afterwards no regular file
// remains anywhere under the archive: neither the stored frame nor the spool.
TEST_F(IngestTest, DatabaseErrorRemovesTheFiledFrame) {
    db->execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON images BEGIN SELECT RAISE(ABORT, 'refused'); END");
    Upload u = spooled("m31.fit", frame({{"OBJECT", fits_quote("M31")}}));
    EXPECT_ANY_THROW(file(u, std::nullopt, std::nullopt));
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(archive))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 0u);
}

// Eight threads file the same name at once through the one Archive. Each must get a distinct path
// and record, and EXPTIME i + 1 marks each frame so its file can be matched to its result.
TEST_F(IngestTest, ConcurrentIngestsOfOneNameGetDistinctFiles) {
    constexpr int THREADS = 8;
    std::vector<Upload> uploads;
    for (int i = 0; i < THREADS; ++i)
        uploads.push_back(spooled(
            "m31.fit", frame({{"OBJECT", fits_quote("M31")}, {"EXPTIME", std::to_string(i + 1)}})));
    std::vector<IngestResult> results(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] { results[i] = file(uploads[i], std::nullopt, std::nullopt); });
    for (auto& t : threads) t.join();
    std::set<std::string> paths;
    for (const auto& r : results) paths.insert(stored(r));
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(THREADS));
    EXPECT_EQ(db->images().size(), static_cast<std::size_t>(THREADS));
    // Each file holds the frame whose record points at it.
    for (const auto& r : results) {
        const std::string bytes = test::read_file(archive / r.stored);
        // The stored file must hold the EXPTIME card with the value its result reports, which
        // shows that no two uploads were written to one path.
        EXPECT_NE(bytes.find("EXPTIME = " + std::to_string(static_cast<int>(*r.exposure))),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace gw
