/*
 * Tests for the ingest and library routes, run against a TestServer whose image_dir setting points
 * at an archive folder with a space in its name. Most tests build small FITS frames in memory with
 * frame(), post them as multipart forms through upload(), and then check three things: the JSON
 * reply, the files found under the archive by archive_files(), and the database records. Some
 * tests bypass the HTTP client and write raw request bytes, to cover cut-off or hand-written
 * bodies and the clean-up of spool files. The fixture's member order matters: the time zone is
 * pinned before the server starts and restored only after it is gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "common/atomic_file.h"
#include "server/multipart_spool.h"
#include "support/fits_writer.h"
#include "support/pinned_zone.h"
#include "support/raw_client.h"
#include "support/sha256.h"
#include "support/test_server.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

std::string frame(int bitpix, const std::vector<std::pair<std::string, std::string>>& cards) {
    std::vector<std::string> records;
    for (const auto& [k, v] : cards) records.push_back(fits_card(k, v));
    std::vector<double> values(6 * 5);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i * 7 % 50);
    return fits_image(bitpix, {6, 5}, values, records);
}

// Every file goes in the "files" field, and the given name is the filename the server reads, so it
// decides both the extension check and the stored name.
FormPart file_part(const std::string& name, const std::string& bytes) {
    return {"files", bytes, name, "application/octet-stream"};
}
// An empty filename and an empty content type make this a plain text field rather than a file
// part.
FormPart text_part(const std::string& name, const std::string& value) {
    return {name, value, "", ""};
}

class IngestRoutesTest : public ::testing::Test {
  protected:
    // Nothing creates the archive folder here, so the server must create it on first filing;
    // archive_files() copes with its absence.
    void SetUp() override { srv.db->set_setting("image_dir", archive.string()); }
    // After a missing response it records a failure and returns an empty Json. A status other than
    // the expected one also records a failure, but the body is still parsed and returned.
    Json upload(const FormParts& items, int status = 200) {
        auto res = cli.Post("/api/images/ingest", items);
        EXPECT_TRUE(res);
        if (!res) return Json();
        EXPECT_EQ(res->status, status) << res->body;
        return json_of(res);
    }
    // Every regular file below the archive, relative, with forward slashes.
    std::set<std::string> archive_files() {
        std::set<std::string> out;
        // Without this check the directory iterator would throw for an archive that has not been
        // created yet.
        if (!fs::exists(archive)) return out;
        for (const auto& e : fs::recursive_directory_iterator(archive))
            if (e.is_regular_file())
                out.insert(e.path().lexically_relative(archive).generic_string());
        return out;
    }

    // Frame dates are read as local time. The zone is pinned before the server's threads start
    // and restored after they are joined: changing TZ while a worker may read it is a data race.
    PinnedZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
    // Declared after zone, so it is built after the zone is pinned and destroyed before the zone
    // is restored.
    TestServer srv;
    // Binds into srv, which is valid only because srv is declared, and so initialised, first.
    HttpClient& cli = *srv.client;
    // Must follow srv because it reads srv.dir during initialisation.
    fs::path archive = srv.dir / "my archive";
};

TEST_F(IngestRoutesTest, FramesLandByteForByteAtTheirPaths) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string stored;
    };
    // Each stored path is made of the object name, a session folder, a folder for the frame type
    // and the file's base name. All four M31 frames share the session 2024-03-01_2130, even the
    // dark dated after midnight, and the Windows-style path keeps only capture.fit.
    const Case cases[] = {
        // N.I.N.A.-style: fractions of a second, upper-case type.
        {"M31_LIGHT_300s_001.fits",
         frame(16, {{"IMAGETYP", fits_quote("LIGHT")},
                    {"OBJECT", fits_quote("M 31")},
                    {"EXPOSURE", "300.0"},
                    {"DATE-OBS", fits_quote("2024-03-01T21:30:00.123456")},
                    {"FILTER", fits_quote("L")}}),
         "Andromeda Galaxy/2024-03-01_2130/lights/M31_LIGHT_300s_001.fits"},
        // MaxIm-style: sexagesimal position, "Dark Frame", DATE in the slash form.
        {"dark_001.fit",
         frame(32, {{"IMAGETYP", fits_quote("Dark Frame")},
                    {"OBJCTRA", fits_quote("00 42 44.3")},
                    {"OBJCTDEC", fits_quote("+41 16 09")},
                    {"EXPTIME", "300"},
                    {"DATE-OBS", fits_quote("2024-03-02T01:00:00")}}),
         "Andromeda Galaxy/2024-03-01_2130/darks/dark_001.fit"},
        // Floating-point frames, flats and bias by IMAGETYP.
        {"flat.fits",
         frame(-32, {{"IMAGETYP", fits_quote("Flat Field")},
                     {"OBJECT", fits_quote("M31")},
                     {"DATE-OBS", fits_quote("2024-03-02T02:00:00")}}),
         "Andromeda Galaxy/2024-03-01_2130/flats/flat.fits"},
        {"bias.fits",
         frame(-64, {{"IMAGETYP", fits_quote("ZERO")},
                     {"OBJECT", fits_quote("M31")},
                     {"DATE-OBS", fits_quote("2024-03-02T02:05:00")}}),
         "Andromeda Galaxy/2024-03-01_2130/bias/bias.fits"},
        // 8-bit frame of an object the catalogue does not hold, no date.
        {"C:\\sharpcap\\capture.fit",
         frame(8, {{"OBJECT", fits_quote("Zqx Comet 2024")}, {"INSTRUME", fits_quote("cam")}}),
         "Zqx Comet 2024/undated/lights/capture.fit"},
    };
    FormParts items;
    for (const auto& c : cases) items.push_back(file_part(c.name, c.bytes));
    // Text fields after the files still count.
    items.push_back(text_part("frame", ""));
    items.push_back(text_part("run_id", "run-0001-abcd"));
    const Json reply = upload(items);
    // Results come back in the order the files were sent, so index i matches cases[i].
    ASSERT_EQ(reply["results"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json& r = reply["results"][i];
        EXPECT_EQ(r["ok"], true) << r.dump();
        EXPECT_EQ(r["stored"], cases[i].stored);
        // Matching hashes show that the stored file is the uploaded bytes unchanged.
        EXPECT_EQ(sha256_hex(read_file(archive / cases[i].stored)), sha256_hex(cases[i].bytes));
    }
    // All four frame-type folders exist for both sessions, including ones that received no frame.
    for (const char* session : {"Andromeda Galaxy/2024-03-01_2130", "Zqx Comet 2024/undated"})
        for (const char* dir : {"lights", "bias", "darks", "flats"})
            EXPECT_TRUE(fs::is_directory(archive / session / dir)) << session << "/" << dir;
    // Nothing but the frames: no spool file is left.
    std::set<std::string> expected;
    for (const auto& c : cases) expected.insert(c.stored);
    // Equality, not inclusion: a leftover spool file or any other extra file would fail this
    // check.
    EXPECT_EQ(archive_files(), expected);
    // The whole first result is compared as text: the date loses its fraction, exposure prints as
    // 300.0, the missing telescope is null, and the type becomes lower-case "light".
    EXPECT_EQ(
        reply["results"][0].dump(),
        R"({"file":"M31_LIGHT_300s_001.fits","ok":true,"object":{"id":"m31",)"
        R"("name":"Andromeda Galaxy","designation":"M31"},"exposure":300.0,)"
        R"("date_obs":"2024-03-01T21:30:00","filter":"L","telescope":null,)"
        R"("imagetyp":"light","stored":"Andromeda Galaxy/2024-03-01_2130/lights/M31_LIGHT_300s_001.fits"})");
}

// The limit is 24 files, and 25 are sent.
TEST_F(IngestRoutesTest, TwentyFiveFilesAreRefusedBeforeAnyIsFiled) {
    FormParts items;
    for (int i = 0; i < 25; ++i)
        items.push_back(
            file_part("f" + std::to_string(i) + ".fit",
                      frame(16, {{"OBJECT", fits_quote("M42")}, {"FRAMENO", std::to_string(i)}})));
    items.push_back(text_part("frame", "light"));
    // The refusal is 400 for the whole request, not per-file errors.
    const Json refused = upload(items, 400);
    EXPECT_EQ(refused["detail"],
              "too many files in one request (max 24) - the client uploads in chunks");
    // Neither files nor records exist after the refusal, so the check runs before anything is
    // written.
    EXPECT_EQ(archive_files(), std::set<std::string>{});
    EXPECT_EQ(srv.db->images().size(), 0u);

    // Dropping one file leaves exactly 24, which is accepted in full.
    items.erase(items.begin());
    const Json reply = upload(items);
    EXPECT_EQ(reply["results"].size(), 24u);
    EXPECT_EQ(srv.db->images().size(), 24u);
    EXPECT_EQ(archive_files().size(), 24u);
}

TEST_F(IngestRoutesTest, PerFileFailuresKeepTheirMessages) {
    // Three failure causes: a .txt extension, a .fits name whose bytes lack the SIMPLE keyword,
    // and the .fts extension, which is not accepted.
    const Json reply = upload({
        file_part("notes.txt", "hello"),
        file_part("photo.fits", "\xFF\xD8\xFF\xE0 JFIF"),
        file_part("m31.fts", frame(16, {})),
    });
    EXPECT_EQ(reply.dump(),
              R"j({"results":[{"file":"notes.txt","ok":false,"error":"not a .fit/.fits file"},)j"
              R"j({"file":"photo.fits","ok":false,)j"
              R"j("error":"not a FITS file (SIMPLE keyword missing)"},)j"
              R"j({"file":"m31.fts","ok":false,"error":"not a .fit/.fits file"}]})j");
    // Failed files leave nothing behind: no files, and on the next line no import batch.
    EXPECT_EQ(archive_files(), std::set<std::string>{});
    EXPECT_EQ(json_of(cli.Get("/api/library/imports")), Json::array());

    // A form with no file parts at all is refused with 422 instead of returning an empty result
    // list.
    auto res = cli.Post("/api/images/ingest", FormParts{text_part("frame", "dark")});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
}

TEST_F(IngestRoutesTest, ImportBatchesPerObjectSessionAndFrameType) {
    const auto light = [](const std::string& date, const char* type) {
        return frame(16, {{"OBJECT", fits_quote("M42")},
                          {"IMAGETYP", fits_quote(type)},
                          {"EXPTIME", "30.02"},
                          {"DATE-OBS", fits_quote(date)}});
    };
    const std::string run = "run-abcdef12";
    // The run id is padded with spaces and still matches the later upload, so it is trimmed.
    upload({text_part("run_id", " " + run + " "),
            file_part("a.fit", light("2024-01-10T22:00:00", "Light")),
            file_part("b.fit", light("2024-01-10T22:10:00", "Light")),
            file_part("d.fit", light("2024-01-10T23:00:00", "Dark"))});
    // The run_id field comes after the file here, yet the light joins the same batch as a.fit and
    // b.fit.
    upload({file_part("c.fit", light("2024-01-10T22:20:00", "Light")), text_part("run_id", run)});
    // Too short a run id: batches of their own, without run id.
    upload({file_part("e.fit", light("2024-01-10T22:30:00", "Light")), text_part("run_id", "abc")});

    const Json batches = json_of(cli.Get("/api/library/imports"));
    // Three batches: the lone light from the third upload, the dark, and the three lights from the
    // first two uploads merged by their run id.
    ASSERT_EQ(batches.size(), 3u) << batches.dump();
    const Json& lone = batches[0];
    EXPECT_EQ(lone["n_files"], 1);
    // "abc" is too short to count as a run id, so it is stored as null.
    EXPECT_TRUE(lone["run_id"].is_null());
    const Json& darks = batches[1];
    EXPECT_EQ(darks["frame"], "dark");
    EXPECT_EQ(darks["n_files"], 1);
    const Json& lights = batches[2];
    EXPECT_EQ(lights["slug"], "Orion Nebula");
    // The session name comes from the first light's date, 22:00 on 2024-01-10.
    EXPECT_EQ(lights["session"], "2024-01-10_2200");
    EXPECT_EQ(lights["frame"], "light");
    EXPECT_EQ(lights["object_id"], "m42");
    EXPECT_EQ(lights["object_name"], "Orion Nebula");
    EXPECT_EQ(lights["n_files"], 3);
    EXPECT_EQ(lights["total_exposure"], 90.0);  // 60.0 rounded, then 60.0 + 30.02
    EXPECT_EQ(lights["first_obs"], "2024-01-10T22:00:00");
    EXPECT_EQ(lights["run_id"], run);
    // Each batch records the archive folder that was in use when it was imported.
    EXPECT_EQ(lights["image_dir"], archive.string());
}

TEST_F(IngestRoutesTest, AnImportRunIsDeletedWholeIntoTheTrashAndUndone) {
    const auto light = [](int minute) {
        return frame(
            16, {{"OBJECT", fits_quote("M42")},
                 {"EXPTIME", "60"},
                 {"DATE-OBS", fits_quote("2024-01-10T22:" + std::to_string(10 + minute) + ":00")}});
    };
    const std::string run = "run-0123abcd";
    // Two frames under one run, then one frame under no run; only the run's two are deleted below.
    upload({text_part("run_id", run), file_part("a.fit", light(0)), file_part("b.fit", light(1))});
    upload({file_part("c.fit", light(2))});  // another import, without a run
    const std::set<std::string> before = archive_files();

    const auto removed = post_json(cli, "/api/library/delete", Json{{"run_id", run}});
    ASSERT_TRUE(removed);
    ASSERT_EQ(removed->status, 200) << removed->body;
    const Json r = json_of(removed);
    EXPECT_EQ(r["n_frames"], 2);
    const Json lib = json_of(cli.Get("/api/library"));
    // One frame of 60 s remains, the run-less c.fit.
    EXPECT_EQ(lib["total_images"], 1);
    EXPECT_EQ(lib["total_exposure"], 60.0);
    EXPECT_EQ(json_of(cli.Get("/api/library/imports")).size(), 1u);  // the run's history went too
    const Json trash = json_of(cli.Get("/api/library/trash"));
    ASSERT_EQ(trash["entries"].size(), 1u);
    EXPECT_EQ(trash["entries"][0]["kind"], "run");
    EXPECT_EQ(trash["n_frames"], 2);
    // The re-index walks past the trash.
    EXPECT_EQ(json_of(post_json(cli, "/api/library/reindex", Json::object()))["added"], 0);

    // The trash_id from the delete reply identifies the entry to restore.
    const auto undone = post_json(cli, "/api/library/undo", Json{{"trash_id", r["trash_id"]}});
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->status, 200) << undone->body;
    EXPECT_EQ(json_of(undone)["restored"], 2);
    EXPECT_EQ(json_of(cli.Get("/api/library"))["total_images"], 3);
    // The restored files are back at exactly the paths they had before the delete.
    EXPECT_EQ(archive_files(), before);
    EXPECT_EQ(json_of(cli.Get("/api/library/imports")).size(), 2u);

    // A second undo of the same entry is 404, and a body with no trash_id is 422.
    for (const auto& [body, status] : std::vector<std::pair<Json, int>>{
             {Json{{"trash_id", r["trash_id"]}}, 404},  // undone already
             {Json::object(), 422}}) {
        const auto res = post_json(cli, "/api/library/undo", body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status) << body.dump();
    }
    // An unknown run or image id is 404, while a malformed id or an empty body is 422.
    for (const auto& [body, status] :
         std::vector<std::pair<Json, int>>{{Json{{"run_id", "run-unknown1"}}, 404},
                                           {Json{{"ids", Json::array({424242})}}, 404},
                                           {Json{{"ids", Json::array({"x"})}}, 422},
                                           {Json::object(), 422}}) {
        const auto res = post_json(cli, "/api/library/delete", body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status) << body.dump();
    }
    // None of the refused requests moved or removed any file.
    EXPECT_EQ(archive_files(), before);
}

TEST_F(IngestRoutesTest, SessionField) {
    // Identical bytes would be refused as a duplicate of an earlier upload, so each frame gets its
    // own FRAMENO.
    int frame_number = 0;  // each upload is another frame, not the same one again
    const auto next_frame = [&] {
        return frame(16, {{"OBJECT", fits_quote("M42")},
                          {"DATE-OBS", fits_quote("2024-01-10T22:10:00")},
                          {"FRAMENO", std::to_string(++frame_number)}});
    };
    struct Case {
        std::string session;
        std::string folder;
    };
    // Spaces are trimmed. A name starting with '-' or longer than 40 characters is ignored and
    // replaced by the date session 2024-01-10_2210, while exactly 40 characters is kept; "con"
    // gets a trailing underscore.
    const Case cases[] = {
        {"Flats 2024", "Flats 2024"},
        {"  Flats 2024 ", "Flats 2024"},
        {"-flats", "2024-01-10_2210"},
        {std::string(41, 'a'), "2024-01-10_2210"},
        {std::string(40, 'a'), std::string(40, 'a')},
        {"con", "con_"},
    };
    for (const auto& c : cases) {
        const Json r = upload({file_part("s.fit", next_frame()), text_part("session", c.session)});
        const std::string stored = r["results"][0]["stored"];
        // The prefix before "/lights/" is the object folder plus the session folder.
        EXPECT_EQ(stored.substr(0, stored.find("/lights/")), "Orion Nebula/" + c.folder)
            << c.session;
    }
}

TEST_F(IngestRoutesTest, ReindexOfHandCopiedFrames) {
    // An empty archive gives all four counts as zero.
    EXPECT_EQ(json_of(cli.Post("/api/library/reindex")),
              Json({{"found", 0}, {"added", 0}, {"skipped", 0}, {"failed", 0}}));
    // This frame is filed by upload and already has a record, so the re-index only skips it.
    upload({file_part("m42.fit", frame(16, {{"OBJECT", fits_quote("M42")}}))});
    for (const char* rel :
         {"M81/2024-02-01_2200/lights/a.fits", "M81/2024-02-01_2200/darks/d.fits"}) {
        fs::create_directories((archive / rel).parent_path());
        // These frames have no cards; the object and type come from the folders they sit in.
        write_file(archive / rel, frame(16, {}));
    }
    EXPECT_EQ(json_of(cli.Post("/api/library/reindex")),
              Json({{"found", 3}, {"added", 2}, {"skipped", 1}, {"failed", 0}}));
    EXPECT_EQ(json_of(cli.Post("/api/library/reindex")),
              Json({{"found", 3}, {"added", 0}, {"skipped", 3}, {"failed", 0}}));
    const Json images = srv.db->images();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[1]["file"], "M81/2024-02-01_2200/darks/d.fits");
    EXPECT_EQ(images[1]["imagetyp"], "dark");
    // With no OBJECT card, the object id comes from the M81 folder name.
    EXPECT_EQ(images[1]["object_id"], "m81");
}

TEST_F(IngestRoutesTest, AFrameAlreadyInTheArchiveIsNotFiledAgain) {
    const auto light = [](const std::string& date) {
        return frame(
            16, {{"OBJECT", fits_quote("M42")}, {"EXPTIME", "60"}, {"DATE-OBS", fits_quote(date)}});
    };
    const std::string a = light("2024-01-10T22:00:00");
    const std::string b = light("2024-01-10T22:01:00");
    const Json first = upload({file_part("a.fit", a), file_part("b.fit", b)});
    const std::string stored_a = first["results"][0]["stored"];
    // The session folder is 2024-01-10_2200, from the earlier frame a.
    ASSERT_EQ(stored_a, "Orion Nebula/2024-01-10_2200/lights/a.fit");

    // Again, under another name, twice in one form; and another frame under a taken name.
    const std::string other = light("2024-01-10T22:02:00");
    // The same bytes as a appear twice under new names and are refused both times. Different bytes
    // under the taken name b.fit are kept as b_2.fit.
    const Json again = upload({file_part("copy of a.fit", a), file_part("b.fit", other),
                               file_part("a again.fit", a), text_part("run_id", "run-0002-abcd")});
    const Json& results = again["results"];
    for (int i : {0, 2}) {
        EXPECT_EQ(results[i]["ok"], false);
        EXPECT_EQ(results[i]["error"], "already in the archive as " + stored_a);
    }
    EXPECT_EQ(results[1]["ok"], true);
    EXPECT_EQ(results[1]["stored"], "Orion Nebula/2024-01-10_2200/lights/b_2.fit");
    // Only one new file is added to the two from the first upload.
    EXPECT_EQ(archive_files().size(), 3u);
    // The refused frames join no batch and add no time.
    const Json batches = json_of(cli.Get("/api/library/imports"));
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0]["n_files"], 1);
    // The batch counts only the one accepted frame and its 60 s.
    EXPECT_EQ(batches[0]["total_exposure"], 60.0);

    // A record whose file has gone from the disk does not keep the frame out. (Its record and
    // the new one then name one file: that is no duplicate on disk.)
    fs::remove(archive / stored_a);
    // With the old file gone, the same bytes are accepted and land at the old path again.
    const Json back = upload({file_part("a.fit", a)});
    EXPECT_EQ(back["results"][0]["ok"], true) << back.dump();
    EXPECT_EQ(back["results"][0]["stored"], stored_a);

    // Frames copied in by hand are hashed by the re-index; a copy shows as a duplicate set.
    const std::string copy = "Elsewhere/copy of b.fit";
    fs::create_directories(archive / "Elsewhere");
    fs::copy_file(archive / first["results"][1]["stored"].get<std::string>(), archive / copy);
    // Only the hand-made copy is new to the re-index.
    EXPECT_EQ(json_of(cli.Post("/api/library/reindex"))["added"], 1);
    const Json dups = json_of(cli.Get("/api/library/duplicates"));
    // A pending count of 0 shows that all hashing has finished before the sets are read.
    EXPECT_EQ(dups["pending"], 0) << dups.dump();
    ASSERT_EQ(dups["sets"].size(), 1u) << dups.dump();
    const Json& set = dups["sets"][0];
    // The set reports the shared file size, which equals the length of b's bytes.
    EXPECT_EQ(set["size"], b.size());
    EXPECT_EQ(set["hash"].get<std::string>().size(), 32u);
    ASSERT_EQ(set["frames"].size(), 2u);
    EXPECT_EQ(set["frames"][0]["file"], first["results"][1]["stored"]);
    EXPECT_EQ(set["frames"][1]["file"], copy);
    EXPECT_EQ(set["frames"][1]["object_name"], "Orion Nebula");  // by its OBJECT card
}

TEST_F(IngestRoutesTest, CalibrationFramesAreGroupedByWhatTheyCanCalibrate) {
    // Every frame shares offset, set temperature and binning; only type, date, exposure and gain
    // vary.
    const auto calib = [](const char* type, const char* date, const char* exposure,
                          const char* gain = "120") {
        return frame(16, {{"IMAGETYP", fits_quote(type)},
                          {"EXPTIME", exposure},
                          {"DATE-OBS", fits_quote(date)},
                          {"GAIN", gain},
                          {"OFFSET", "30"},
                          {"SET-TEMP", "-10.0"},
                          {"XBINNING", "1"},
                          {"YBINNING", "1"},
                          {"FILTER", "'L'"}});
    };
    // The expected groups are bias, darks at gain 120, the dark at gain 200, and the dark-flat.
    // The light forms no calibration group.
    upload({file_part("d1.fit", calib("Dark", "2024-01-10T23:00:00", "300")),
            file_part("d2.fit", calib("Dark", "2024-01-11T01:00:00", "300")),
            file_part("d3.fit", calib("Dark", "2024-01-10T23:05:00", "300", "200")),
            file_part("df.fit", calib("DarkFlat", "2024-01-10T18:00:00", "2")),
            file_part("b.fit", calib("Bias", "2024-01-10T18:10:00", "0.001")),
            file_part("light.fit", calib("Light", "2024-01-10T22:00:00", "300"))});
    // The dark-flat is filed with the darks.
    EXPECT_EQ(archive_files().count("df/undated/darks/df.fit") +
                  archive_files().count("df/2024-01-10_1800/darks/df.fit"),
              1u);

    const Json cal = json_of(cli.Get("/api/library/calibration"));
    EXPECT_EQ(cal["pending"], 0);
    const Json& groups = cal["groups"];
    ASSERT_EQ(groups.size(), 4u) << cal.dump();
    EXPECT_EQ(groups[0]["type"], "bias");
    EXPECT_EQ(groups[1]["type"], "dark");
    EXPECT_EQ(groups[1]["gain"], 120.0);
    // 23:00 and 01:00 fall on different dates, yet both count toward the night of 2024-01-10.
    EXPECT_EQ(groups[1]["frames"], 2);  // across midnight: one night
    EXPECT_EQ(groups[1]["night"], "2024-01-10");
    EXPECT_EQ(groups[1]["temperature"], -10.0);
    // The darks carry FILTER 'L' but report a null filter, while the dark-flat keeps "L".
    EXPECT_EQ(groups[1]["filter"], nullptr);
    EXPECT_EQ(groups[2]["gain"], 200.0);
    EXPECT_EQ(groups[3]["type"], "dark-flat");
    EXPECT_EQ(groups[3]["filter"], "L");
    EXPECT_GT(groups[3]["bytes"].get<long long>(), 0);
}

TEST_F(IngestRoutesTest, AbandonedUploadsLeaveNoSpoolFiles) {
    // The client sends half a file part and goes away.
    const std::string body_start =
        "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"m31.fit\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        std::string(200000, 'S');
    // Content-Length promises 900000 bytes, but only about 200 KB are sent before the client
    // leaves.
    const std::string request =
        "POST /api/images/ingest HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: multipart/form-data; boundary=XyZ\r\n"
        "Content-Length: 900000\r\n\r\n" +
        body_start;
    raw_exchange(srv.port, request, 300);
    // The server notices the end of the connection while it reads.
    for (int i = 0; i < 100 && !archive_files().empty(); ++i) ::usleep(20000);
    EXPECT_EQ(archive_files(), std::set<std::string>{});
    EXPECT_EQ(srv.db->images().size(), 0u);

    // Spool files a crash left behind go at the next start.
    write_file(archive / ".gwtmp-spool-0123456789abcdef", "stale");
    write_file(archive / "keep.fit", "mine");
    // Creating the app again runs its start-up sweep; the spool file goes while keep.fit stays.
    AppPtr again = create_app(*srv.db, quiet_config());
    EXPECT_EQ(archive_files(), std::set<std::string>{"keep.fit"});
}

// Bodies as other clients write them, sent as raw bytes; a form without its closing delimiter
// is refused and keeps nothing.
TEST_F(IngestRoutesTest, HandWrittenFormBodies) {
    const std::string bytes = frame(16, {{"OBJECT", fits_quote("M42")}});
    // The boundary contains a space and so must be quoted in the header; Connection: close ends
    // the exchange after one reply.
    const auto send = [&](const std::string& body) {
        const std::string raw = raw_exchange(
            srv.port,
            "POST /api/images/ingest HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            "Content-Type: multipart/form-data; boundary=\"gw b\"\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
        // The reply body starts after the first blank line of the response.
        return std::make_pair(raw_status(raw), raw.substr(raw.find("\r\n\r\n") + 4));
    };
    // A semicolon inside the quoted filename must not end the parameter, and the name is stored as
    // m42;1.fit.
    const std::string file_head =
        "--gw b\r\nContent-Disposition: form-data; name=\"files\"; filename=\"m42;1.fit\"\r\n\r\n";
    // Without the closing delimiter, cut in the data or in a header block.
    for (const std::string& cut :
         {file_head + bytes, file_head + bytes + "\r\n--gw b\r\nContent-Disposition: form"}) {
        // Both cut-off bodies get 400 with the body-parse message and leave no file.
        const auto [status, reply] = send(cut);
        EXPECT_EQ(status, 400);
        EXPECT_NE(reply.find("There was an error parsing the body"), std::string::npos) << reply;
        EXPECT_EQ(archive_files(), std::set<std::string>{});
    }
    EXPECT_EQ(srv.db->images().size(), 0u);

    // A preamble, a file whose data holds a delimiter-like line, a part without a content type
    // whose name comes last, the session field after the files, and an epilogue.
    const std::string tricky = bytes + "\r\n--gw bX\r\n\r\n";
    // The second part has a lower-case header name, an unquoted name given after the filename, a
    // Windows path and no content type. The session field comes after the files.
    const auto [status, reply] =
        send("preamble\r\n" + file_head + tricky +
             "\r\n--gw b\r\ncontent-disposition: form-data; filename=\"C:\\x\\m42.FITS\"; "
             "name=files\r\n\r\n" +
             bytes +
             "\r\n--gw b\r\nContent-Disposition: form-data; name=\"session\"\r\n\r\n"
             "Night one\r\n--gw b--\r\nepilogue");
    ASSERT_EQ(status, 200) << reply;
    const Json results = Json::parse(reply)["results"];
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["stored"], "Orion Nebula/Night one/lights/m42;1.fit");
    EXPECT_EQ(results[1]["stored"], "Orion Nebula/Night one/lights/m42.FITS");
    // The stored file includes the delimiter-like line, which shows that the parser did not split
    // there.
    EXPECT_EQ(read_file(archive / results[0]["stored"].get<std::string>()), tricky);
    EXPECT_EQ(read_file(archive / results[1]["stored"].get<std::string>()), bytes);
}

// A client that goes away half-way through a frame leaves nothing behind in the archive.
TEST_F(IngestRoutesTest, AClientGoneMidBodyLeavesNoSpoolFile) {
    // The error_code form avoids a throw if the archive does not exist yet.
    const auto spool_files = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(archive, ec))
            if (e.path().filename().string().starts_with(SPOOL_PREFIX)) ++n;
        return n;
    };
    {
        RawClient conn(srv.port);
        ASSERT_TRUE(conn.connected());
        // Content-Length claims 100 MB, but 3 MiB are sent, which is enough for a spool file to
        // appear.
        ASSERT_TRUE(conn.send(
            "POST /api/images/ingest HTTP/1.1\r\nHost: localhost\r\n"
            "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: 100000000\r\n\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"m31.fits\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" +
            std::string(3 << 20, 'x')));
        // Waits up to 150 × 20 ms = 3 s for the spool file to appear.
        for (int i = 0; i < 150 && spool_files() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The conn goes out of scope at the closing brace, which closes the socket mid-body.
        EXPECT_EQ(spool_files(), 1u);
    }
    // Waits up to 3 s for the server to notice the closed connection and remove the spool file.
    for (int i = 0; i < 150 && spool_files() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(spool_files(), 0u);
    // A fresh client is still served, so the abandoned upload did not stall the server.
    auto res = srv.new_client()->Get("/api/state");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

}  // namespace
}  // namespace gw::test
