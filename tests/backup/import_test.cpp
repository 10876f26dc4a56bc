/*
 * Checks restoring an exported setup bundle, a zip holding setup.json with panos/ and library/
 * members, into another setup through apply_import_zip, apply_import_zip_bytes and the lower-level
 * import_bundle. The ImportTest fixture exports a populated source setup first, then gives the
 * target its own sites, settings and files, so each test can see what the import replaces, keeps
 * beside, or leaves alone. Results are judged by the summary the import returns, by the database
 * and by file contents. A refused import is proven harmless by comparing fingerprint() of the
 * database and both folders before and after, and by comparing the bytes of the safety copy.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "backup/backup.h"
#include "backup_fixture.h"
#include "common/json_depth.h"
#include "support/test_db.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// A setup with its own records and files, and the export of another setup to import into it.
struct ImportTest : ::testing::Test {
    // The setup that gets exported; populate fills its records and its panos and archive folders
    // in SetUp.
    TestDb source;
    fs::path src_panos = source.dir / "panos";
    fs::path src_archive = source.dir / "archive";

    TestDb db;
    fs::path panos = db.dir / "panos";
    // A different archive folder than the source's, so the summary can show the bundle's image_dir
    // being reported as ignored while this setup keeps its own.
    fs::path archive = db.dir / "my archive";
    // Only the panorama folder is passed in; restored frames still land under archive, which is
    // set only through the image_dir setting.
    SetupFolders folders{panos};
    // The bundle sits in the target's folder, and so does each zip the tests write.
    fs::path bundle = db.dir / "bundle.zip";

    void SetUp() override {
        populate(*source, src_panos, src_archive);
        // Exporting before the target gets any records keeps every bundle in this fixture to the
        // source's content alone.
        export_zip_to(*source, bundle, SetupFolders{src_panos});
        // This PC's own setup: different records, a frame of its own, one the bundle replaces.
        db->add_site("Home", 1, 2);
        db->add_site("Away", 3, 4);
        db->add_site("Far", 5, 6);
        db->set_setting("image_dir", archive.string());
        // "theme" is not in the bundle, so its loss shows that settings are replaced rather than
        // merged, and its return shows what the safety copy restores.
        db->set_setting("theme", "dark");
        // A frame at a path that no bundle member uses; it must outlive every import.
        write_file(archive / "Own/s/light/own.fits", "mine");
        // Sits at the path of a restored frame, yet no record here names it, so the import moves
        // it aside to a.kept.fits instead of overwriting it.
        write_file(archive / "M31/2024-10-01/light/a.fits", "older version");
        // An unrecorded picture the bundle has no member for; it must stay.
        write_file(panos / "mine.jpg", "my pano");
    }

    // Joins the database fingerprint with one line per entry folder_fingerprint reports for panos
    // and archive, so any change to a record or to either folder changes the string.
    std::string fingerprint() {
        std::string out = db_fingerprint(*db);
        for (const auto& root : {panos, archive})
            for (const auto& [k, v] : folder_fingerprint(root)) out += "\n" + k + " " + v;
        return out;
    }
};

TEST_F(ImportTest, RestoresRecordsIdsAndFilesKeepingThisArchive) {
    // Read before the import, which writes its safety copy there and returns that path as
    // auto_backup.
    const fs::path safety = safety_copy_path(*db);
    const Json summary = apply_import_zip(*db, bundle, {}, folders);

    Json expected =
        Json::parse(R"({"ok":true,"sites":2,"rigs":1,"panoramas":2,"pano_images":2,"customs":1,
        "target_lists":0,"goals":0,"images":4,"library_files":4})");
    expected["auto_backup"] = safety.string();
    // The source's archive path is reported, not adopted.
    expected["image_dir_ignored"] = src_archive.string();
    expected["settings_dropped"] = 0;
    // The frame copied in by hand where a restored one goes (no record names it, so the safety
    // copy does not hold it) is moved beside it, not replaced.
    const fs::path kept_frame = archive / "M31/2024-10-01/light/a.kept.fits";
    expected["kept_beside"] = 1;
    expected["kept_files"] = Json::array({kept_frame.string()});
    EXPECT_EQ(summary, expected);
    EXPECT_EQ(read_file(kept_frame), "older version");

    EXPECT_EQ(db->sites(), source->sites());
    EXPECT_EQ(db->rigs(), source->rigs());
    EXPECT_EQ(db->customs(), source->customs());
    Json images = source->bundle_images();
    images[2]["file"] = "Unknown/x/light/b.fits";  // stored cleaned
    EXPECT_EQ(db->bundle_images(), images);
    // Panoramas come back in the reverse order.
    auto panoramas = source->panoramas();
    std::reverse(panoramas.begin(), panoramas.end());
    EXPECT_EQ(db->panoramas(), panoramas);

    Json settings = source->all_settings();
    settings.erase("image_dir");
    // The expected settings are the source's, with image_dir pointing at this setup's archive
    // instead.
    settings["image_dir"] = archive.string();
    EXPECT_EQ(db->all_settings(), settings);  // "theme" is gone: settings are replaced

    for (const char* f :
         {"M31/2024-10-01/light/a.fits", "M31/2024-10-01/dark/d.fits", "Unknown/x/light/b.fits"})
        EXPECT_EQ(read_file(archive / f), read_file(src_archive / f)) << f;
    EXPECT_EQ(read_file(panos / "panoB2.png"), read_file(src_panos / "panoB2.png"));
    // Nothing on disk is deleted.
    EXPECT_EQ(read_file(archive / "Own/s/light/own.fits"), "mine");
    EXPECT_EQ(read_file(panos / "mine.jpg"), "my pano");

    // The safety copy holds the setup as it was, and restores it.
    const fs::path kept = db.dir / "kept.zip";
    // The safety copy is imported from a copy, because importing from its own path would make the
    // import write a new safety copy over the file it is reading.
    fs::copy_file(safety, kept);
    apply_import_zip(*db, kept, {}, folders);
    // Home, Away and Far are back, so the safety copy held the records as they were before the
    // first import.
    EXPECT_EQ(db->sites().size(), 3u);
    EXPECT_EQ(db->setting("theme"), "dark");
}

// A file that a current record names is in the safety copy and is replaced; an unnamed one at a
// restored path is kept under the next free ".kept" name, the panorama folder as the archive.
TEST_F(ImportTest, OnlyFilesThatRecordsNameAreReplaced) {
    // Recorded here, so it goes into the safety copy and the bundle's picture replaces it without
    // a kept copy.
    db->add_panorama("panoA1", "Mine", "panoA1.jpg");
    write_file(panos / "panoA1.jpg", "my recorded pano");
    // Unrecorded, so it is kept beside; since panoB2.kept.png is taken, it gets the next free
    // name, panoB2.kept-2.png.
    write_file(panos / "panoB2.png", "unrecorded pano");
    write_file(panos / "panoB2.kept.png", "an earlier kept one");
    // A record now names a.fits, so unlike in the first test it is in the safety copy and simply
    // replaced, and no a.kept.fits appears.
    db->execute(
        "INSERT INTO images (file, orig_name, object_name, ingested_at) VALUES (?, '', '', '')",
        {std::string("M31/2024-10-01/light/a.fits")});
    const Json summary = apply_import_zip(*db, bundle, {}, folders);
    // Only the unrecorded panorama counts; the recorded picture and frame are not kept beside.
    EXPECT_EQ(summary["kept_beside"], 1);
    EXPECT_EQ(summary["kept_files"], Json::array({(panos / "panoB2.kept-2.png").string()}));
    EXPECT_EQ(read_file(panos / "panoB2.kept-2.png"), "unrecorded pano");
    EXPECT_EQ(read_file(panos / "panoB2.kept.png"), "an earlier kept one");
    EXPECT_EQ(read_file(panos / "panoA1.jpg"), read_file(src_panos / "panoA1.jpg"));
    EXPECT_EQ(read_file(archive / "M31/2024-10-01/light/a.fits"),
              read_file(src_archive / "M31/2024-10-01/light/a.fits"));
    EXPECT_FALSE(fs::exists(archive / "M31/2024-10-01/light/a.kept.fits"));
}

// A setup-only bundle replaces the setup and keeps this library's records and frames; its own
// safety copy holds the setup only.
TEST_F(ImportTest, SetupOnlyBundleKeepsTheLibrary) {
    // A frame record of this setup; a setup-only bundle must leave it and the library unchanged.
    db->execute(
        "INSERT INTO images (file, orig_name, object_name, ingested_at) VALUES (?, '', 'Own', '')",
        {std::string("Own/s/light/own.fits")});
    const Json images_before = db->bundle_images();
    ExportOptions options;
    // With frames off, export_setup_zip writes no library members, but pano_images 2 shows the
    // panorama pictures still travel.
    options.frames = false;
    export_setup_zip(*source, bundle, options, SetupFolders{src_panos});

    const Json summary = apply_import_zip(*db, bundle, {}, folders);
    EXPECT_EQ(summary[SETUP_ONLY_KEY], true);
    EXPECT_EQ(summary["images"], 0);
    EXPECT_EQ(summary["library_files"], 0);
    EXPECT_EQ(summary["pano_images"], 2);
    EXPECT_EQ(db->bundle_images(), images_before);
    EXPECT_EQ(db->sites(), source->sites());
    EXPECT_EQ(db->customs(), source->customs());
    // The frame at a restored path keeps its old text and no kept copy is made, since no library
    // member is written.
    EXPECT_EQ(read_file(archive / "M31/2024-10-01/light/a.fits"), "older version");
    EXPECT_EQ(read_file(archive / "Own/s/light/own.fits"), "mine");
    // The safety copy made for a setup-only import holds setup.json alone.
    EXPECT_EQ(member_names(safety_copy_path(*db)), std::vector<std::string>{"setup.json"});
    EXPECT_EQ(db->setting("image_dir"), archive.string());
}

TEST_F(ImportTest, ImportFromBytesAndNewIdsContinueAboveImportedOnes) {
    // Same path as apply_import_zip, but the zip arrives as bytes read from the bundle file.
    apply_import_zip_bytes(*db, read_file(bundle), {}, folders);
    // Three sites were added here before (ids 1-3); the bundle's sites keep ids 1 and 2.
    EXPECT_EQ(db->add_site("New", 0, 0), 4);
    // The bundle's active site id stays valid because its site 1 comes back with its id.
    EXPECT_EQ(db->setting("active_site_id"), 1);
}

// Hostile and broken bundles: refused with the database and every file as they were.
TEST_F(ImportTest, HostileBundlesChangeNothing) {
    // The bundle's real setup.json, which the cases below copy and change.
    const std::string setup = member_text(bundle, "setup.json");
    const std::string frame = frame_bytes(7);
    const std::string a = "library/M31/2024-10-01/light/a.fits";
    Json doc = Json::parse(setup);
    // Returns a copy of the parsed setup with one change applied, dumped back to text; doc itself
    // is never altered.
    const auto doc_with = [&](const std::function<void(Json&)>& change) {
        Json d = doc;
        change(d);
        return d.dump();
    };
    // Writes the members to case.zip and returns the zip's bytes; every call reuses that path, so
    // only the returned bytes matter.
    const auto zip_of = [&](std::vector<std::pair<std::string, std::string>> members) {
        const fs::path p = db.dir / "case.zip";
        write_zip(p, members);
        return read_file(p);
    };
    // A member whose CRC or declared size is false in both of its headers.
    const auto patched = [&](std::size_t field, std::uint32_t value) {
        std::string bytes = zip_of({{"setup.json", setup}, {a, frame}});
        // Offsets of member a's local header and of its central directory entry.
        const auto [local, central] = header_offsets(bytes, a);
        put_u32(bytes, local + field, value);
        // The central directory entry has a two-byte field more at its front than the local
        // header, so the same field lies two bytes later: CRC-32 at 14 locally and 16 centrally,
        // uncompressed size at 22 and 24.
        put_u32(bytes, central + field + 2, value);
        return bytes;
    };

    // Refused before the safety copy is renewed, as well.
    const auto doc_zip = [&](const std::function<void(Json&)>& change) {
        // Also carries frame a, so these cases fail on the document's content and not for want of
        // a member.
        return zip_of({{"setup.json", doc_with(change)}, {a, frame}});
    };
    // 30,000 levels, far beyond the 66 the refusal message names.
    const std::string too_deep = std::string(30000, '[') + std::string(30000, ']');
    // A 20 MiB frame of zeros (20 << 20 = 20,971,520 bytes), which is more than the 1 MiB
    // allowance that small_allowance sets.
    const std::string bomb = zip_of({{"setup.json", setup}, {a, std::string(20u << 20, '\0')}});
    ImportLimits small_allowance;
    small_allowance.min_allowance = 1u << 20;
    ImportLimits no_ratio;  // 4096 bytes in all, whatever the bundle's size
    no_ratio.expansion_ratio = 0;
    no_ratio.min_allowance = 4096;
    ImportLimits no_space;
    // Less free space than restoring the frame takes.
    no_space.free_bytes = 1000;
    ImportLimits small_picture;
    // A cap below the frame's size, applied to a panorama picture.
    small_picture.member = 1000;

    struct Case {
        std::string name;
        std::string bytes;
        std::string message;  // a part of the failure's text
        ImportLimits limits = {};
        // Runs before the fingerprint is taken, so the planted link is part of the state the
        // import must leave.
        std::function<void()> plant = {};
        // Set where the refusal must come before the safety copy is written, so its bytes must be
        // unchanged too.
        bool before_safety_copy = false;
    };
    const std::vector<Case> cases = {
        {"not a zip", "just some text", "Not a valid Gloamwick export: "},
        {"no setup.json", zip_of({{"other.json", "{}"}}),
         "Not a valid Gloamwick export: there is no member"},
        {"setup.json over its cap", zip_of({{"setup.json", setup}}),
         "Not a valid Gloamwick export: zip member too large",
         ImportLimits{MAX_MEMBER_BYTES, 1000}},
        {"invalid JSON", zip_of({{"setup.json", "{\"app\": "}}), "Not a valid Gloamwick export: "},
        {"invalid UTF-8", zip_of({{"setup.json", "{\"app\": \"Gloamwick\", \"x\": \"\xff\"}"}}),
         "Not a valid Gloamwick export: "},
        {"top level not an object", zip_of({{"setup.json", "[1, 2]"}}), "malformed setup bundle"},
        {"app not ours", zip_of({{"setup.json", doc_with([](Json& d) { d["app"] = "Other"; })}}),
         "This zip is not a Gloamwick setup export"},
        {"settings not an object",
         zip_of({{"setup.json", doc_with([](Json& d) { d["settings"] = Json::array(); })}}),
         "malformed setup bundle"},
        {"images not an array",
         zip_of({{"setup.json", doc_with([](Json& d) { d["images"] = Json::object(); })}}),
         "malformed setup bundle"},
        {"duplicate site ids",
         doc_zip([](Json& d) { d["sites"][1]["id"] = d["sites"][0]["id"]; }),
         "The backup holds two sites with the id 1",
         {},
         {},
         true},
        {"duplicate image ids",
         doc_zip([](Json& d) { d["images"][2]["id"] = 4; }),
         "The backup holds two images with the id 4",
         {},
         {},
         true},
        {"duplicate custom target ids, one of them a number",
         doc_zip([](Json& d) {
             // The same id as text "7" and as the number 7 counts as a duplicate.
             d["customs"][0]["id"] = "7";
             d["customs"].push_back(d["customs"][0]);
             d["customs"][1]["id"] = 7;
         }),
         "The backup holds two custom targets with the id 7",
         {},
         {},
         true},
        {"duplicate panorama ids, 42 and 42.0",
         doc_zip([](Json& d) {
             // 42 and 42.0 count as the same panorama id.
             d["panoramas"][0]["id"] = 42;
             d["panoramas"][1]["id"] = 42.0;
         }),
         "The backup holds two panoramas with the id 42",
         {},
         {},
         true},
        {"settings nested 30,000 deep",
         zip_of(
             {{"setup.json", R"({"app": "Gloamwick", "settings": {"theme": )" + too_deep + "}}"}}),
         "Not a valid Gloamwick export: setup.json nests deeper than 66 levels",
         {},
         {},
         true},
        {"strokes nested 30,000 deep",
         zip_of({{"setup.json", R"({"app": "Gloamwick", "panoramas": [{"id": "p", "file": "p.jpg",
             "strokes": )" + too_deep +
                                    "}]}"}}),
         "Not a valid Gloamwick export: setup.json nests deeper than 66 levels",
         {},
         {},
         true},
        {"zip bomb", bomb, "Backup zip unpacks to more than", small_allowance, {}, true},
        {"no room on the disk", zip_of({{"setup.json", setup}, {a, frame}}),
         "Not enough free space to restore the backup", no_space},
        {"member ../x", zip_of({{"setup.json", setup}, {"../x", "evil"}}),
         "Not a valid Gloamwick export: unsafe"},
        {"member /etc/x", zip_of({{"setup.json", setup}, {"/etc/x", "evil"}}),
         "Not a valid Gloamwick export: unsafe"},
        {"member C:/x", zip_of({{"setup.json", setup}, {"C:/x", "evil"}}),
         "Not a valid Gloamwick export: unsafe"},
        {"member panos/../../x", zip_of({{"setup.json", setup}, {"panos/../../x", "evil"}}),
         "Not a valid Gloamwick export: unsafe"},
        {"member with a backslash", zip_of({{"setup.json", setup}, {"library\\..\\..\\x", "evil"}}),
         "Not a valid Gloamwick export: unsafe"},
        {"picture over its cap", zip_of({{"setup.json", setup}, {"panos/panoB2.png", frame}}),
         "zip member too large: panos/panoB2.png", small_picture},
        {"member declaring a false size", patched(22, 100), "Backup zip unpacks to more than",
         no_ratio},
        {"CRC error", patched(14, 0x12345678), "damaged zip member " + a},
        {"symbolic link at a target",
         zip_of({{"setup.json", setup}, {a, frame}}),
         "a symbolic link stands in the way",
         {},
         [&] {
             // The restored frame's path becomes a link to elsewhere.txt; writing through it would
             // change that file, which the loop checks.
             fs::remove(archive / "M31/2024-10-01/light/a.fits");
             fs::create_symlink(db.dir / "elsewhere.txt", archive / "M31/2024-10-01/light/a.fits");
         }},
        {"symbolic link on the way",
         zip_of({{"setup.json", setup}, {a, frame}}),
         "a symbolic link stands in the way",
         {},
         [&] {
             // Plants are not undone, so this case also runs with the previous case's link at
             // a.fits; the linked folder must stay empty.
             fs::create_directory_symlink(db.dir / "elsewhere", archive / "M31/2024-10-01/dark");
         }},
    };
    // The link targets exist before the loop so each case can compare their contents.
    write_file(db.dir / "elsewhere.txt", "outside");
    fs::create_directories(db.dir / "elsewhere");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plant) c.plant();
        // Taken after the plant, so only the import itself can make the fingerprint differ.
        const std::string before = fingerprint();
        const fs::path safety = safety_copy_path(*db);
        // An absent safety copy reads as empty text, so the comparison also catches one being
        // created.
        const std::string safety_before = fs::exists(safety) ? read_file(safety) : "";
        const std::string outside = read_file(db.dir / "elsewhere.txt");
        // Kept when nothing throws, and then the expectation below fails even if its message part
        // matches.
        std::string failure = "no failure";
        try {
            apply_import_zip_bytes(*db, c.bytes, c.limits, folders);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        EXPECT_TRUE(failure.find(c.message) != std::string::npos && failure != "no failure")
            << failure;
        // Neither the database nor any file in either folder may change.
        EXPECT_EQ(fingerprint(), before);
        // Other cases may fail after the safety copy is renewed, so only flagged cases check it.
        if (c.before_safety_copy) {
            EXPECT_EQ(fs::exists(safety) ? read_file(safety) : "", safety_before);
        }
        EXPECT_EQ(read_file(db.dir / "elsewhere.txt"), outside);
        EXPECT_TRUE(fs::is_empty(db.dir / "elsewhere"));
    }
}

TEST_F(ImportTest, FailingSafetyCopyStopsBeforeAnyChange) {
    // A directory with content occupies the safety copy's path, so the copy cannot be written
    // there and the import must stop before any change.
    fs::create_directories(safety_copy_path(*db) / "in the way");
    const std::string before = fingerprint();
    EXPECT_THROW(apply_import_zip(*db, bundle, {}, folders), SafetyCopyFailed);
    EXPECT_EQ(fingerprint(), before);
}

TEST_F(ImportTest, DroppedEntriesAndMissingMembers) {
    Json doc = Json::parse(member_text(bundle, "setup.json"));
    // An id with a dot and a file climbing out of the folder are both dropped, so the panorama
    // count stays at the source's two.
    doc["panoramas"].push_back(Json{{"id", "bad.id"}, {"name", "x"}, {"file", "ok.jpg"}});
    doc["panoramas"].push_back(Json{{"id", "fine"}, {"name", "x"}, {"file", "../up.jpg"}});
    // An absolute path is dropped; the relative one below with no member is kept as a record, so
    // images is 4 + 1 = 5.
    doc["images"].push_back(Json{{"file", "/abs/y.fits"}, {"object_name", "y"}});
    doc["images"].push_back(Json{{"file", "Lost/light/z.fits"}, {"object_name", "z"}});
    // A foreign image_dir is reported and not used.
    doc["settings"]["image_dir"] = "D:/Astro";
    // The bundle is rewritten with setup.json alone, so no picture or frame can be restored and
    // both file counts are 0.
    write_zip(bundle, {{"setup.json", doc.dump()}});
    const Json summary = apply_import_zip(*db, bundle, {}, folders);
    EXPECT_EQ(summary["panoramas"], 2);
    EXPECT_EQ(summary["pano_images"], 0);
    EXPECT_EQ(summary["images"], 5);
    EXPECT_EQ(summary["library_files"], 0);
    EXPECT_EQ(summary["image_dir_ignored"], "D:/Astro");
    EXPECT_EQ(db->bundle_images().size(), 5u);
    EXPECT_EQ(db->setting("image_dir"), archive.string());
}

TEST_F(ImportTest, BundleMadeByInfoZipImports) {
    const fs::path folder = db.dir / "handmade";
    const Json doc = Json::parse(R"({"app": "Gloamwick",
        "sites": [{"id": 7, "name": "Hill", "lat": 50.0, "lon": 10.0}],
        "panoramas": [{"id": "p9", "name": "Hill", "file": "p9.jpg", "active": true}],
        "images": [{"id": 3, "file": "NGC 7000/2024-08-01/light/f1.fits", "orig_name": "f1.fits",
                    "object_name": "NGC 7000", "ingested_at": "2024-08-02T00:00:00"}]})");
    // Indented JSON, unlike the compact output that dump() gives elsewhere.
    write_file(folder / "setup.json", doc.dump(1));
    write_file(folder / "panos/p9.jpg", "picture");
    write_file(folder / "library/NGC 7000/2024-08-01/light/f1.fits", frame_bytes(9, 70000));
    // Uses the zip command-line tool from the shell; the ASSERT stops the test if it cannot run.
    const std::string cmd =
        "cd '" + folder.string() + "' && zip -qr ../infozip.zip . >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const Json summary = apply_import_zip(*db, db.dir / "infozip.zip", {}, folders);
    EXPECT_EQ(summary["sites"], 1);
    EXPECT_EQ(summary["pano_images"], 1);
    EXPECT_EQ(summary["library_files"], 1);
    // A site without an elevation gets 0.
    EXPECT_EQ(db->sites()[0].elev, 0);
    // A bundle from before sites had their own horizon: the site keeps the one in use then.
    EXPECT_EQ(db->sites()[0].pano_id, "p9");
    // A site without a timezone gets none.
    EXPECT_FALSE(db->sites()[0].timezone);
    // A panorama without alt_top gets 45.
    EXPECT_EQ(db->panoramas()[0].alt_top, 45);
    EXPECT_EQ(read_file(panos / "p9.jpg"), "picture");
    EXPECT_EQ(read_file(archive / "NGC 7000/2024-08-01/light/f1.fits"), frame_bytes(9, 70000));
}

// Imported settings meet the rules of a settings change: what fails is left out and counted.
TEST_F(ImportTest, SettingsPassTheRulesOfASettingsChange) {
    Json doc = Json::parse(member_text(bundle, "setup.json"));
    Json& st = doc["settings"];
    st["bortle"] = Json{{"x", 1}};                       // wrong type: dropped
    st["theme"] = Json::array({"red"});                  // wrong type: dropped
    st["size_unit"] = "km";                              // refused value: dropped
    st["favorites"] = Json(std::vector<int>(10001, 1));  // too many: dropped
    st["junk"] = "never read";                           // no such setting: dropped
    st["edge_space"] = 5000;                             // clamped
    st["timezone"] = "  " + std::string(70, 'z');        // trimmed and cut
    st["active_rig_id"] = 0;                             // clears the rig
    st["active_site_id"] = nullptr;                      // a null stays
    st["moon_aware"] = true;
    st["rigs_preset_seeded"] = 1;  // the program's own flag stays
    write_zip(bundle, {{"setup.json", doc.dump()}});

    const Json summary = apply_import_zip(*db, bundle, {}, folders);
    // Five dropped: bortle, theme, size_unit, favorites and junk; the clamped, trimmed and null
    // values still count as kept.
    EXPECT_EQ(summary["settings_dropped"], 5);
    const Json stored = db->all_settings();
    for (const char* gone : {"bortle", "theme", "size_unit", "favorites", "junk"})
        EXPECT_FALSE(stored.contains(gone)) << gone;
    // 5000 is clamped down to 1000.
    EXPECT_EQ(stored["edge_space"], 1000);
    // The two leading spaces are trimmed and the 70 letters are cut to 64.
    EXPECT_EQ(stored["timezone"], std::string(64, 'z'));
    EXPECT_TRUE(stored["active_rig_id"].is_null());
    EXPECT_TRUE(stored["active_site_id"].is_null());
    EXPECT_EQ(stored["moon_aware"], true);
    EXPECT_EQ(stored["rigs_preset_seeded"], 1);
    // Not touched above, so the bundle's own value arrives unchanged.
    EXPECT_EQ(stored["active_pano_id"], "panoB2");
}

// Only pictures come back as panoramas; ids and file names given as numbers count as their text.
TEST_F(ImportTest, PanoramaPicturesOnlyAndNumbersAsNames) {
    Json doc = Json::parse(member_text(bundle, "setup.json"));
    // The page, the vector picture and the name without an extension are dropped; 42.JPEG passes
    // with its extension in capitals.
    doc["panoramas"] = Json::parse(R"([
        {"id": "page", "name": "x", "file": "x.html"},
        {"id": "vector", "name": "x", "file": "x.SVG"},
        {"id": "none", "name": "x", "file": "noext"},
        {"id": 42, "name": "numbered", "file": "42.JPEG"}])");
    // A file given as the number 7 is stored as the text "7" and matched to member library/7.
    doc["images"] = Json::parse(R"([{"id": 9, "file": 7, "object_name": "n"}])");
    write_zip(bundle, {{"setup.json", doc.dump()},
                       {"panos/x.html", "<script>alert(1)</script>"},
                       {"panos/x.SVG", "<svg onload='alert(1)'/>"},
                       {"panos/noext", "?"},
                       {"panos/42.JPEG", "jpeg"},
                       {"library/7", "frame"}});
    const Json summary = apply_import_zip(*db, bundle, {}, folders);
    EXPECT_EQ(summary["panoramas"], 1);
    EXPECT_EQ(summary["pano_images"], 1);
    EXPECT_EQ(summary["library_files"], 1);
    ASSERT_EQ(db->panoramas().size(), 1u);
    EXPECT_EQ(db->panoramas()[0].id, "42");
    EXPECT_EQ(db->panoramas()[0].file, "42.JPEG");
    EXPECT_EQ(read_file(panos / "42.JPEG"), "jpeg");
    // Members of dropped panoramas are never written to the panorama folder.
    for (const char* f : {"x.html", "x.SVG", "noext"}) EXPECT_FALSE(fs::exists(panos / f)) << f;
    EXPECT_EQ(db->bundle_images()[0]["file"], "7");
    EXPECT_EQ(read_file(archive / "7"), "frame");
}

// The archive takes frames of any size, so a frame is never refused for its own size: only the
// whole restore is bounded. Panorama pictures keep their cap.
TEST_F(ImportTest, FramesAboveThePictureCapAreRestored) {
    ImportLimits limits;
    limits.member = 1000;  // below every frame of the bundle (5000 bytes each)
    Json doc = Json::parse(member_text(bundle, "setup.json"));
    // With no panoramas and only library members copied, the 1000-byte cap meets frames alone.
    doc["panoramas"] = Json::array();
    fs::path copy = db.dir / "frames-only.zip";
    std::vector<std::pair<std::string, std::string>> members = {{"setup.json", doc.dump()}};
    for (const auto& name : member_names(bundle))
        if (name.starts_with("library/")) members.emplace_back(name, member_text(bundle, name));
    write_zip(copy, members);
    const Json summary = apply_import_zip(*db, copy, limits, folders);
    // All four frames arrive despite each being larger than the member cap.
    EXPECT_EQ(summary["library_files"], 4);
    EXPECT_EQ(read_file(archive / "M31/2024-10-01/light/a.fits"),
              read_file(src_archive / "M31/2024-10-01/light/a.fits"));
}

// The deepest strokes a panorama update may carry survive an export and an import.
TEST(ImportDepthTest, DeepestStrokesARequestMayStoreComeBack) {
    TestDb source;
    Json strokes = Json::array();
    // Starting from the empty array, the loop adds MAX_JSON_DEPTH - 2 levels, so strokes is
    // MAX_JSON_DEPTH - 1 deep and the object around it reaches MAX_JSON_DEPTH; with 4 it would be
    // 2 passes, 3 arrays and an object. The two asserts pin this as the deepest allowed.
    for (std::size_t i = 2; i < MAX_JSON_DEPTH; ++i) strokes = Json::array({strokes});
    ASSERT_FALSE(json_nesting_exceeds(Json{{"strokes", strokes}}.dump(), MAX_JSON_DEPTH));
    ASSERT_TRUE(
        json_nesting_exceeds(Json{{"strokes", Json::array({strokes})}}.dump(), MAX_JSON_DEPTH));
    source->add_panorama("deep", "Deep", "deep.jpg");
    source->update_panorama("deep", Json{{"strokes", strokes}});
    const fs::path bundle = source.dir / "deep.zip";
    export_zip_to(*source, bundle, SetupFolders{source.dir / "panos"});

    TestDb db;
    apply_import_zip(*db, bundle, {}, SetupFolders{db.dir / "panos"});
    // Inside setup.json the strokes sit two levels deeper, within the panoramas array and a
    // panorama object, and still come back whole.
    EXPECT_EQ(db->panoramas()[0].strokes, strokes);
}

TEST(ImportBundleTest, ShapesAndRollback) {
    TestDb db;
    db->add_site("Kept", 1, 2);
    db->set_setting("theme", "dark");
    const std::string before = db_fingerprint(*db);
    const Json none = Json::array();
    // Arguments run settings, sites, rigs, panoramas, then customs, images and observations;
    // settings as an array or rigs as an object fail the shape check with MalformedBundle.
    EXPECT_THROW(db->import_bundle(Json::array(), none, none, none), MalformedBundle);
    EXPECT_THROW(db->import_bundle(Json::object(), none, Json::object(), none), MalformedBundle);
    // Failures inside the transaction: a missing required value, an entry that is not an object,
    // a duplicate panorama id.
    EXPECT_ANY_THROW(
        db->import_bundle(Json::object(), Json::parse(R"([{"name": "x"}])"), none, none));
    EXPECT_ANY_THROW(db->import_bundle(Json::object(), none, Json::parse("[5]"), none));
    EXPECT_ANY_THROW(db->import_bundle(
        Json::object(), none, none,
        Json::parse(
            R"([{"id": "a", "name": "x", "file": "a.jpg"}, {"id": "a", "name": "y", "file": "b.jpg"}])")));
    // Neither shape refusals nor failures within the transaction change the database.
    EXPECT_EQ(db_fingerprint(*db), before);

    // The svg panorama and the image climbing out with ../ are the two entries dropped.
    const auto drops = db->import_bundle(
        Json{{"k", "v"}}, Json::parse(R"([{"name": "S", "lat": 1, "lon": 2}])"), none,
        Json::parse(
            R"([{"id": "a", "name": "x", "file": "sub\\a.jpg"}, {"id": 5, "name": "y", "file": "b.svg"}])"),
        Json::parse(
            R"([{"id": "u_1", "primary_name": "Blob", "ra_hours": 1, "dec_deg": 2, "size_am": null,
                         "search": "ignored"}])"),
        Json::parse(R"([{"file": "a/./b.fits"}, {"file": "../c.fits"}])"),
        Json::parse(R"([{"object_id": "M1", "notes": null}])"));
    EXPECT_EQ(drops.panoramas, 1);
    EXPECT_EQ(drops.images, 1);
    EXPECT_EQ(db->sites()[0].id, 2);  // the sequence continues above the deleted site
    const Panorama pano = db->panoramas()[0];
    // The backslash is stored as a forward slash.
    EXPECT_EQ(pano.file, "sub/a.jpg");
    EXPECT_EQ(pano.active, 0);
    EXPECT_EQ(pano.paint_mode, "obstacle");
    EXPECT_EQ(pano.fov, 360);
    const Json custom = db->customs()[0];
    // Missing kind defaults to galaxy, a null size becomes empty text, and the search text is
    // built from the name in lower case, "custom" and the id, ignoring the one given.
    EXPECT_EQ(custom["otype"], "galaxy");
    EXPECT_EQ(custom["size_am"], "");
    EXPECT_EQ(custom["search"], "blob | custom | u_1");
    // The "." step is taken out, and a missing orig_name is stored as empty text.
    EXPECT_EQ(db->bundle_images()[0]["file"], "a/b.fits");
    EXPECT_EQ(db->bundle_images()[0]["orig_name"], "");
    // Settings are replaced whole; "theme" is gone.
    EXPECT_EQ(db->all_settings(), Json({{"k", "v"}}));
    const Json obs = db->query("SELECT notes, created_at FROM observations");
    // A null note and a missing created_at both become empty text.
    EXPECT_EQ(obs, Json::parse(R"([{"notes": "", "created_at": ""}])"));
}

TEST(ImportBundleTest, ExposuresBeyondTheBoundAreNoValue) {
    TestDb db;
    const Json none = Json::array();
    // Too large, still too large at just over ten million, and negative exposures are stored as
    // null; 300 stays.
    db->import_bundle(Json::object(), none, none, none, none,
                      Json::parse(R"([{"file": "a.fits", "exposure": 1.7e308},
                                      {"file": "b.fits", "exposure": 10000000.5},
                                      {"file": "c.fits", "exposure": -1},
                                      {"file": "d.fits", "exposure": 300}])"),
                      none);
    std::vector<Json> exposures;
    for (const auto& im : db->bundle_images()) exposures.push_back(im["exposure"]);
    EXPECT_EQ(exposures, (std::vector<Json>{nullptr, nullptr, nullptr, 300.0}));
}

// Rigs of older bundles have no pixel size; one that is no sensible size counts as unknown.
TEST(ImportBundleTest, RigPixelSizesOfOlderAndOddBundles) {
    TestDb db;
    const Json none = Json::array();
    db->import_bundle(Json::object(), none, Json::parse(R"([
        {"id": 4, "name": "Old", "focal_mm": 400, "sensor_w": 23.5, "sensor_h": 15.6,
         "fov_w": 201.9, "fov_h": 134.1},
        {"id": 5, "name": "New", "focal_mm": 400, "sensor_w": 23.5, "sensor_h": 15.6,
         "fov_w": 201.9, "fov_h": 134.1, "pixel_um": 3.76},
        {"id": 6, "name": "Neg", "focal_mm": 1, "sensor_w": 1, "sensor_h": 1, "fov_w": 1,
         "fov_h": 1, "pixel_um": -1},
        {"id": 7, "name": "Text", "focal_mm": 1, "sensor_w": 1, "sensor_h": 1, "fov_w": 1,
         "fov_h": 1, "pixel_um": "3.76"}])"),
                      none);
    std::vector<std::optional<double>> pixels;
    for (const auto& r : db->rigs()) pixels.push_back(r.pixel_um);
    // A missing size, a negative one and one given as text all count as unknown; only 3.76 as a
    // number is kept.
    EXPECT_EQ(pixels,
              (std::vector<std::optional<double>>{std::nullopt, 3.76, std::nullopt, std::nullopt}));
    // The stored field of view is kept as given.
    EXPECT_EQ(db->rigs()[0].fov_h, 134.1);
}

// The scratch files of staged image entries beside the database.
std::vector<std::string> stage_files(const fs::path& folder) {
    std::vector<std::string> found;
    // Matches only names beginning with the stage prefix, so the database file itself is not
    // counted.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with("gloamwick.db-stage-"))
            found.push_back(e.path().filename().string());
    return found;
}

// Image entries come in as if inserted one by one (a later entry replaces an earlier one of the
// same id, an entry without an id takes the next one of the sequence), the table keeps its
// indexes, and an entry the table refuses leaves the old records whole. No scratch file stays,
// and one that a killed import left goes at the next start.
TEST(ImportBundleTest, ImageEntriesOrderFailuresAndScratchFiles) {
    TestDb db;
    db->add_site("Kept", 1, 2);
    // Three rows with ids 1 to 3, which every refused import must leave as they are.
    for (const char* f : {"a.fits", "b.fits", "c.fits"})
        db->execute(
            "INSERT INTO images (file, orig_name, object_name, ingested_at) VALUES (?, '', 'M 1', "
            "'')",
            {f});
    const auto image_indexes = [&] {
        return db->query(
            "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'images' "
            "ORDER BY name");
    };
    const Json indexes = image_indexes();
    // The two indexes of images, compared after each import to show the table keeps them.
    ASSERT_EQ(indexes.size(), 2u);
    const std::string before = db_fingerprint(*db);
    const Json none = Json::array();
    // Each call also brings a site, so a refused image list must roll back the site change as
    // well.
    const auto import_images = [&](const char* images) {
        return db->import_bundle(Json::object(), Json::parse(R"([{"name": "New", "lat": 0,
                                                                  "lon": 0}])"),
                                 none, none, none, Json::parse(images));
    };
    // A null orig_name, an entry that is a number, a text id, and an array for ingested_at are
    // each refused.
    for (const char* refused : {R"([{"file": "x.fits"}, {"file": "y.fits", "orig_name": null}])",
                                R"([{"file": "x.fits"}, 7])", R"([{"id": "x", "file": "x.fits"}])",
                                R"([{"file": "x.fits", "ingested_at": [1]}])"}) {
        EXPECT_ANY_THROW(import_images(refused)) << refused;
        EXPECT_EQ(db_fingerprint(*db), before) << refused;
        EXPECT_EQ(image_indexes(), indexes);
    }
    // Failed imports leave no scratch file beside the database.
    EXPECT_TRUE(stage_files(db.dir.path()).empty());

    // Id 5 takes a.fits, b.fits gets the next id 6, /etc/x is dropped, and the second id 5
    // replaces the first with c.fits.
    const auto drops = import_images(
        R"([{"id": 5, "file": "a.fits"}, {"file": "b.fits"}, {"file": "/etc/x"},
            {"id": 5, "file": "c.fits", "object_id": "M1"}])");
    EXPECT_EQ(drops.images, 1);
    const Json rows = db->query("SELECT id, file, object_id FROM images ORDER BY id");
    EXPECT_EQ(rows, Json::parse(R"([{"id": 5, "file": "c.fits", "object_id": "M1"},
                                    {"id": 6, "file": "b.fits", "object_id": null}])"));
    EXPECT_EQ(image_indexes(), indexes);
    EXPECT_TRUE(stage_files(db.dir.path()).empty());

    // A scratch file as a killed import would leave it; reopening must remove it and keep the two
    // imported rows.
    write_file(db.dir / "gloamwick.db-stage-0123abcd", "left by a killed import");
    db.reopen();
    EXPECT_TRUE(stage_files(db.dir.path()).empty());
    EXPECT_EQ(db->query("SELECT count(*) AS n FROM images")[0]["n"], 2);
}

}  // namespace
}  // namespace gw::test
