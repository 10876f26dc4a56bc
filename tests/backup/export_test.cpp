/*
 * Tests exporting a setup into a ZIP: database records as one JSON document, plus panorama
 * pictures and archived frames as members. The checks cover member order and cleaned names,
 * deflate compression, the document's ASCII-only text and key order, the export time text, and
 * files that are missing, outside the folder, unreadable or refused being left out and listed.
 * They also cover more frames than the open-file limit, the safety copy replacing an older one,
 * and a setup-only export. Each fixture gets a fresh database with panos and archive folders
 * beside it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <regex>

#include "backup/backup.h"
#include "backup_fixture.h"
#include "support/test_db.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// Members initialise in declaration order; panos, archive and zip read db.dir, so db must come
// first.
struct ExportTest : ::testing::Test {
    TestDb db;
    fs::path panos = db.dir / "panos";
    fs::path archive = db.dir / "archive";
    SetupFolders folders{panos};
    fs::path zip = db.dir / "out.zip";
};

TEST_F(ExportTest, MembersInOrderByteForByteUnderCleanedNames) {
    const SampleSetup s = populate(*db, panos, archive);
    // The returned size is the bytes written, equal to the file on disk.
    const auto size = export_zip_to(*db, zip, folders);
    EXPECT_EQ(size, fs::file_size(zip));

    // Panoramas newest first, images by id; the frame named twice is written once, the one
    // stored with a backslash and "./" under its cleaned name.
    const std::vector<std::string> expected{"setup.json",
                                            "panos/panoB2.png",
                                            "panos/panoA1.jpg",
                                            "library/M31/2024-10-01/light/a.fits",
                                            "library/M31/2024-10-01/dark/d.fits",
                                            "library/Unknown/x/light/b.fits"};
    // populate adds four image records but only three frames: the repeated a.fits appears once.
    EXPECT_EQ(member_names(zip), expected);
    EXPECT_EQ(member_text(zip, "panos/panoB2.png"), read_file(panos / "panoB2.png"));
    for (const auto& f : s.frame_paths)
        EXPECT_EQ(member_text(zip, "library/" + f), read_file(archive / f)) << f;

    // Every member deflated.
    int err = 0;
    zip_t* za = zip_open(zip.string().c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(zip_get_num_entries(za, 0)); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(za, i, 0, &st), 0);
        // Compression is checked per member, small ones included.
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    }
    zip_discard(za);

    // Debian's unzip finds every member sound.
    const std::string cmd = "unzip -tqq '" + zip.string() + "' >/dev/null 2>&1";
    // system returns 0 only when unzip's integrity test passes every member.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(ExportTest, SetupDocumentForm) {
    populate(*db, panos, archive);
    export_zip_to(*db, zip, folders);
    const std::string text = member_text(zip, "setup.json");
    // The document is indented by one space and starts with "app".
    EXPECT_TRUE(text.starts_with("{\n \"app\": \"Gloamwick\",\n \"version\": "))
        << text.substr(0, 80);
    EXPECT_NE(text.find("\"name\": \"Ridge \\u00e9t\\u00e9\""), std::string::npos);
    for (unsigned char c : text) ASSERT_LT(c, 0x80);

    const Json doc = Json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "version", "exported_at", "settings", "sites",
                                              "rigs", "panoramas", "customs", "target_lists",
                                              "goals", "images", "rejected_images"}));
    EXPECT_TRUE(std::regex_match(doc["exported_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")));
    EXPECT_EQ(doc["panoramas"][0]["id"], "panoB2");
    EXPECT_EQ(doc["panoramas"][0]["profile"].size(), 720u);
    // The boolean stored through update_panorama is exported as 1.
    EXPECT_EQ(doc["panoramas"][0]["active"], 1);
    EXPECT_EQ(doc["images"].size(), 4u);
    // Records keep the file text as stored; only member names are cleaned.
    EXPECT_EQ(doc["images"][2]["file"], "Unknown\\x/./light/b.fits");  // records as stored
    EXPECT_EQ(doc["customs"][0]["id"], "u_abc");
    EXPECT_EQ(doc["settings"]["active_pano_id"], "panoB2");
}

TEST(ExportedAtTest, MicrosecondsOnlyWhenPresent) {
    const std::int64_t t = 1740863045;  // 2025-03-01T21:04:05Z
    EXPECT_EQ(exported_at_text(t * 1000000), "2025-03-01T21:04:05+00:00");
    EXPECT_EQ(exported_at_text(t * 1000000 + 123456), "2025-03-01T21:04:05.123456+00:00");
    // The fraction is zero-padded to six digits, so 7 µs reads .000007.
    EXPECT_EQ(exported_at_text(t * 1000000 + 7), "2025-03-01T21:04:05.000007+00:00");
}

TEST_F(ExportTest, EmptySetupHoldsOnlyTheDocument) {
    export_zip_to(*db, zip, folders);
    EXPECT_EQ(member_names(zip), std::vector<std::string>{"setup.json"});
    const Json doc = Json::parse(member_text(zip, "setup.json"));
    // Empty collections are written as empty arrays, not left out.
    for (const char* k : {"sites", "rigs", "panoramas", "customs", "images"})
        EXPECT_EQ(doc[k], Json::array()) << k;
}

TEST_F(ExportTest, MissingAndRefusedFilesAreLeftOut) {
    db->add_panorama("p1", "P", "p1.jpg");  // no picture on disk
    // "../" leads outside the panorama folder, so this picture is refused even though the file
    // exists.
    db->add_panorama("p2", "Q", "../outside.jpg");
    write_file(db.dir / "outside.jpg", "secret");
    db->set_setting("image_dir", archive.string());
    db->execute(
        "INSERT INTO images (file, orig_name, object_name, ingested_at) VALUES ('gone.fits', '', "
        "'', '')");
    // Neither picture nor the missing gone.fits is written, and none of them makes the export
    // fail.
    export_zip_to(*db, zip, folders);
    EXPECT_EQ(member_names(zip), std::vector<std::string>{"setup.json"});
}

// libzip reads the members only when the archive is closed: an export of more frames than the
// process may open files at once must still work.
TEST_F(ExportTest, MoreMembersThanOpenFilesAllowed) {
    db->set_setting("image_dir", archive.string());
    constexpr int FRAMES = 300;
    for (int i = 0; i < FRAMES; ++i) {
        const std::string f = "M42/s/light/f" + std::to_string(i) + ".fits";
        write_file(archive / f, frame_bytes(i, 200));
        db->execute(
            "INSERT INTO images (file, orig_name, object_name, ingested_at) VALUES (?, '', '', '')",
            {f});
    }
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    // 64 open files against 300 frames; if frames were opened when added, the export would fail.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::string failure;
    try {
        export_zip_to(*db, zip, folders);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The old limit is restored before any assertion, so a failure does not leave the process
    // limited.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(failure, "");
    // 300 frames plus setup.json.
    EXPECT_EQ(member_names(zip).size(), FRAMES + 1u);
}

TEST_F(ExportTest, SafetyCopyReplacesTheOldOneWhole) {
    populate(*db, panos, archive);
    const fs::path dest = safety_copy_path(*db);
    EXPECT_EQ(dest.filename(), "gloamwick.backup-auto.zip");
    write_file(dest, "previous copy");
    EXPECT_EQ(write_safety_copy(*db, dest, folders), dest);
    // Six members, as in the ordered list of the first test.
    EXPECT_EQ(member_names(dest).size(), 6u);

    // A destination that cannot be replaced: the failure leaves no temporary file behind.
    fs::remove(dest);
    // A directory at the destination cannot be replaced by a file.
    fs::create_directories(dest / "inside");
    EXPECT_ANY_THROW(write_safety_copy(*db, dest, folders));
    for (const auto& e : fs::directory_iterator(db.dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".gwtmp-")) << e.path();
}

// A frame the ZIP writer refuses (a control character in its name) or that cannot be read is
// left out and listed in the document's "omitted"; every other member is still written.
TEST_F(ExportTest, MembersThatCannotBeWrittenAreLeftOutAndListed) {
    db->set_setting("image_dir", archive.string());
    const std::string bad =
        "M31/s/light/a\x01"
        "b.fits";
    for (const std::string& f :
         {bad, std::string("M31/s/light/ok.fits"), std::string("M31/s/light/locked.fits")}) {
        write_file(archive / f, frame_bytes(1, 100));
        db->execute(
            "INSERT INTO images (file, orig_name, object_name, ingested_at) VALUES (?, '', '', '')",
            {f});
    }
    fs::permissions(archive / "M31/s/light/locked.fits", fs::perms::none);
    // Running as root ignores the permissions, so the read succeeds and the expectations below
    // change.
    const bool root = !read_file(archive / "M31/s/light/locked.fits").empty();

    const ExportReport report = export_setup_zip(*db, zip, {}, folders);
    // Permissions are restored right away so the temporary folder can be removed.
    fs::permissions(archive / "M31/s/light/locked.fits", fs::perms::owner_all);
    std::vector<std::string> want{"setup.json", "library/M31/s/light/ok.fits"};
    if (root) want.push_back("library/M31/s/light/locked.fits");
    EXPECT_EQ(member_names(zip), want);
    const Json doc = Json::parse(member_text(zip, "setup.json"));
    EXPECT_EQ(doc["omitted"], report.omitted);
    ASSERT_EQ(report.omitted.size(), root ? 1u : 2u);
    // Omissions are listed in record order, so the refused name comes first.
    EXPECT_EQ(report.omitted[0]["member"], "library/" + bad);
    EXPECT_TRUE(report.omitted[0]["reason"].get<std::string>().starts_with(
        "the ZIP writer refused the name"));
    if (!root) {
        EXPECT_EQ(report.omitted[1]["reason"], "cannot read the file");
    }
    // Only members are dropped; all three records remain.
    EXPECT_EQ(doc["images"].size(), 3u);  // the records all stay in the document
    EXPECT_EQ(std::system(("unzip -tqq '" + zip.string() + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(ExportTest, SetupOnlyExportHasNoImagesAndNoFrames) {
    populate(*db, panos, archive);
    ExportOptions options;
    options.frames = false;
    export_setup_zip(*db, zip, options, folders);
    EXPECT_EQ(member_names(zip),
              (std::vector<std::string>{"setup.json", "panos/panoB2.png", "panos/panoA1.jpg"}));
    const Json doc = Json::parse(member_text(zip, "setup.json"));
    // A setup-only export marks itself with this key, has no images key, and has no omitted list
    // since no frame is attempted.
    EXPECT_EQ(doc[SETUP_ONLY_KEY], true);
    EXPECT_FALSE(doc.contains("images"));
    EXPECT_FALSE(doc.contains("omitted"));
    EXPECT_EQ(doc["customs"].size(), 1u);
}

}  // namespace
}  // namespace gw::test
