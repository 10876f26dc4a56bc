/*
 * Drives the library, preview, header, edit, link, reject, goal, quality and open-folder routes of
 * a live test server through its HTTP client, and checks both the replies and what they left in
 * the database and the archive folder. Each test gets a fresh LibraryRoutes fixture whose server
 * points image_dir at an archive folder inside the server's own directory. The put helper writes a
 * file there and registers a matching image record, so later checks can follow the stored paths
 * back to the bytes. expect_files is the common after-check that moves and refusals kept every
 * file reachable with unchanged contents. The folder opener is replaced by a recorder, so
 * open_folder calls can be observed without a file manager.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

#include "archive/archive.h"
#include "server/library_routes.h"
#include "support/fits_writer.h"
#include "support/png_reader.h"
#include "support/test_server.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// Golden files beside the tests (the build passes this file's absolute path).
fs::path fixture(const std::string& name) {
    // Resolved against GW_FIXTURES_DIR, so the golden files are found whatever the working
    // directory is.
    return fs::path(GW_FIXTURES_DIR) / "library" / name;
}

// Builds the JSON image record the database takes. orig_name is the last path component of file,
// so "M31/s/lights/a.fit" gives "a.fit". ingested_at is fixed so exports can be compared byte for
// byte. A null object_id leaves the name unresolved, not linked to a catalogue object.
Json record(const std::string& file, const std::string& name, const Json& object_id = nullptr) {
    return Json{{"file", file},
                {"orig_name", fs::path(file).filename().string()},
                {"object_id", object_id},
                {"object_name", name},
                {"ingested_at", "2024-03-02T08:15:00"}};
}

class LibraryRoutes : public ::testing::Test {
  protected:
    // The constructor body runs after every member, server included, is built, so the setting
    // lands in the started server's database. Every relative file path in the records is then
    // resolved against archive().
    LibraryRoutes() { server.db->set_setting("image_dir", archive().string()); }

    fs::path archive() const { return server.dir / "archive"; }
    // Writes bytes at archive()/rel, creating missing folders first, and registers rel as the
    // record's file, returning the new image id. Tests pass fits_image output when the frame must
    // be readable and plain text otherwise.
    long long put(const std::string& rel, const std::string& name, const Json& object_id = nullptr,
                  const std::string& bytes = "frame") {
        fs::create_directories((archive() / rel).parent_path());
        test::write_file(archive() / rel, bytes);
        return server.db->add_image(record(rel, name, object_id));
    }
    // Every stored path leads to its file, with the bytes it had.
    void expect_files(const std::vector<std::pair<long long, std::string>>& expected) {
        // Reads the record again each time, so after a rename or a link the check follows the path
        // the route stored, not the one the file was first put at.
        for (const auto& [id, bytes] : expected) {
            const Json rec = *server.db->image(id);
            EXPECT_EQ(test::read_file(archive() / rec["file"].get<std::string>()), bytes)
                << rec.dump();
        }
    }
    // Posts to the edit route and checks the status. When no reply arrives, the failure is
    // recorded and null is returned, so callers that index the result never dereference a missing
    // response.
    Json edit(const Json& body, int status = 200) {
        auto res = test::post_json(*server.client, "/api/library/edit", body);
        EXPECT_TRUE(res);
        if (!res) return nullptr;
        EXPECT_EQ(res->status, status) << res->body;
        return test::json_of(res);
    }

    // The stand-in file manager: what it was asked to show and what it answers.
    std::mutex opener_guard;
    // Every path the opener was called with, in call order.
    std::vector<fs::path> opened;             // under opener_guard
    // Handed back to the route as the opener's error; an empty optional means the folder was
    // opened.
    std::optional<std::string> open_failure;  // under opener_guard
    // Copies under the lock, because the opener may run on a server thread while the test reads.
    std::vector<fs::path> opened_now() {
        std::lock_guard hold(opener_guard);
        return opened;
    }

    // Declared after the opener fields, so they are constructed before the server can call
    // folder_opener and destroyed only after it. The configuration hook swaps the platform opener
    // for one that records the path and answers with open_failure.
    test::TestServer server{[this](AppConfig& config) {
        config.folder_opener = [this](const fs::path& p) {
            std::lock_guard hold(opener_guard);
            opened.push_back(p);
            return open_failure;
        };
    }};
};

// The records "Blob" and "blob" are both unresolved and are grouped into one object listed as Blob
// with n_images 2. The m31 record shows its designation as M31, and Andromeda Galaxy comes before
// Blob. The total exposure is the two set exposures, 0.1 + 0.2.
TEST_F(LibraryRoutes, LibraryAndImportHistory) {
    Json a = record("Blob/undated/lights/a.fit", "Blob");
    a["exposure"] = 0.1;
    Json b = record("Blob/undated/lights/b.fit", "blob");
    b["exposure"] = 0.2;
    server.db->add_image(a);
    server.db->add_image(b);
    server.db->add_image(record("M31/undated/lights/c.fit", "Andromeda Galaxy", "m31"));
    const Json lib = test::json_of(server.client->Get("/api/library"));
    EXPECT_EQ(lib["image_dir"], archive().string());
    EXPECT_EQ(lib["total_images"], 3);
    EXPECT_EQ(lib["total_exposure"], 0.3);
    ASSERT_EQ(lib["objects"].size(), 2u);
    EXPECT_EQ(lib["objects"][0]["name"], "Andromeda Galaxy");
    EXPECT_EQ(lib["objects"][0]["designation"], "M31");
    EXPECT_EQ(lib["objects"][1]["name"], "Blob");
    EXPECT_EQ(lib["objects"][1]["n_images"], 2);

    // Sixty-five batches get ids 1 to 65 and n_files 0 to 64. The imports route returns only 60 of
    // them, newest first, so imports[0] is id 65 with n_files 64. Its full dump pins the field
    // order and the nulls of unset fields.
    for (int i = 0; i < 65; ++i) {
        ImportBatch b;
        b.created_at = "2024-03-02T08:15:00";
        b.object_name = b.slug = "Blob";
        b.session = "undated";
        b.frame = "light";
        b.n_files = i;
        b.image_dir = archive().string();
        server.db->add_import_batch(b);
    }
    const Json imports = test::json_of(server.client->Get("/api/library/imports"));
    ASSERT_EQ(imports.size(), 60u);
    EXPECT_EQ(
        imports[0].dump(),
        R"({"id":65,"created_at":"2024-03-02T08:15:00","object_id":null,"object_name":"Blob",)"
        R"("slug":"Blob","session":"undated","frame":"light","n_files":64,)"
        R"("total_exposure":0.0,"first_obs":null,"image_dir":)" +
            Json(archive().string()).dump() + R"(,"run_id":null})");
}

// Records with names outside ASCII, texts that need quoting and reals of every form.
void add_export_records(Database& db) {
    // Names and paths hold multi-byte UTF-8 sequences, so the golden files fix how non-ASCII text
    // is written in both formats.
    Json a = record(
        "\xC3\x96lberg Nebula/2024-03-01_2130/lights/\xC3\xB6"
        "1.fit",
        "\xC3\x96lberg Nebula");
    a["ra_hours"] = 5.5;
    a["dec_deg"] = -5.25;
    a["exposure"] = 300.0;
    a["date_obs"] = "2024-03-01T21:30:00";
    a["filter"] = "H\xCE\xB1";
    // The comma and double quotes make the CSV writer quote the field and double the inner quotes;
    // the newline in b's telescope forces quoting too.
    a["telescope"] = "RedCat 51, \"fast\"";
    a["imagetyp"] = "light";
    db.add_image(a);
    Json b = record("Lost/2024-03-01_2130/darks/m.fit", "Lost One", "ngc9999x");
    b["ra_hours"] = 0.712;
    b["exposure"] = 0.1;
    b["date_obs"] = "2024-03-01T22:00:00";
    b["telescope"] = "Line\nbreak";
    b["imagetyp"] = "dark";
    db.add_image(b);
    Json c = record("misc/undated/lights/\xF0\x9F\x8C\x8C.fit", "Ga\xF0\x9F\x8C\x8Cxy");
    c["exposure"] = 1e-05;
    c["filter"] = "";
    db.add_image(c);
    db.rename_images("\xC3\x96lberg Nebula", "\xC3\x96lberg Nebula", "nebula",
                     "\xC3\x96lberg Nebula");
}

TEST_F(LibraryRoutes, ExportsMatchTheirGoldenFiles) {
    add_export_records(*server.db);
    auto csv = server.client->Get("/api/library/export?format=csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv->get_header_value("Content-Disposition"),
              "attachment; filename=\"gloamwick-library.csv\"");
    EXPECT_EQ(csv->body, test::read_file(fixture("export.csv")));

    // Leaving out the format parameter gives the JSON export.
    auto json = server.client->Get("/api/library/export");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(json->get_header_value("Content-Disposition"),
              "attachment; filename=\"gloamwick-library.json\"");
    std::string body = json->body;
    const std::string dir = archive().string();
    // The JSON export carries the absolute archive path, which differs per run. Its first
    // occurrence is replaced by @ARCHIVE@ so one golden file fits any machine.
    body.replace(body.find(dir), dir.size(), "@ARCHIVE@");
    EXPECT_EQ(body, test::read_file(fixture("export.json")));

    // The format is matched exactly. Upper-case "CSV" and an empty value are refused like an
    // unknown format, while leaving the parameter out, as above, means JSON.
    for (const char* format : {"xml", "CSV", ""}) {
        auto res = server.client->Get(std::string("/api/library/export?format=") + format);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << format;
        EXPECT_EQ(test::json_of(res)["detail"], "format must be csv or json");
    }
}

// Text that a spreadsheet would evaluate is written with a leading single quote; numbers never.
TEST_F(LibraryRoutes, CsvExportDefusesFormulaText) {
    // Each text field here starts with a character a spreadsheet reads as a formula: =, +, @, - or
    // tab.
    Json rec = record("x/s/lights/=1+1.fit", "=HYPERLINK(\"http://x\",\"y\")");
    rec["orig_name"] = "=1+1.fit";
    rec["filter"] = "+Ha";
    rec["telescope"] = "@SUM(A1)";
    rec["imagetyp"] = "-light";
    rec["date_obs"] = "\tx";
    rec["dec_deg"] = -5.25;
    rec["ra_hours"] = 1.5;
    rec["exposure"] = -0.5;  // stored before exposures were checked: still a number
    server.db->add_image(rec);
    // Sets otype on every row by SQL. Its leading carriage return is one more formula trigger and
    // also forces CSV quoting.
    server.db->execute("UPDATE images SET otype = ?", {"\rnebula"});
    auto csv = server.client->Get("/api/library/export?format=csv");
    ASSERT_TRUE(csv);
    const std::string body = csv->body;
    // Skips the header line. With one record, the rest is exactly its row, ending in CRLF.
    const std::string row = body.substr(body.find("\r\n") + 2);
    // Traced: orig_name "=1+1.fit" becomes '=1+1.fit. The name holds quotes, so it is prefixed,
    // wrapped in double quotes and has each inner quote doubled. The file path starts with x and
    // stays as it is. The empty object_id is an empty field. The numbers 1.5, -5.25 and -0.5 get
    // no quote.
    EXPECT_EQ(row,
              "1,x/s/lights/=1+1.fit,'=1+1.fit,,\"'=HYPERLINK(\"\"http://"
              "x\"\",\"\"y\"\")\",\"'\rnebula\","
              "1.5,-5.25,-0.5,'\tx,'+Ha,'@SUM(A1),'-light,2024-03-02T08:15:00\r\n");
}

TEST_F(LibraryRoutes, PreviewRendersOrSaysWhyNot) {
    std::vector<double> pixels(64 * 48);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<double>(i % 97);
    const long long good =
        put("M31/s/lights/a.fit", "x", nullptr, test::fits_image(16, {64, 48}, pixels));
    const long long no_image = put("M31/s/lights/b.fit", "x", nullptr, test::fits_image(8, {}, {}));
    const long long missing = server.db->add_image(record("M31/s/lights/gone.fit", "x"));
    // This path climbs two levels from the archive to server.dir, where a readable frame is then
    // written. The route still answers 404 file missing, so a path leaving the archive is treated
    // as absent rather than served.
    const long long escaping = server.db->add_image(record("M31/../../outside.fit", "x"));
    test::write_file(server.dir / "outside.fit", test::fits_image(16, {64, 48}, pixels));

    auto res = server.client->Get("/api/images/" + std::to_string(good) + "/preview");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "public, max-age=604800, immutable");
    // A PNG file begins with one byte followed by the letters PNG.
    EXPECT_EQ(res->body.substr(1, 3), "PNG");

    // The cases are an unknown id, a file without image data, a record whose file was never
    // written, and one pointing outside the archive, each with its status and detail.
    const std::pair<std::string, std::pair<int, std::string>> cases[] = {
        {"9999", {404, "image not found"}},
        {std::to_string(no_image), {404, "not an image HDU"}},
        {std::to_string(missing), {404, "file missing on disk"}},
        {std::to_string(escaping), {404, "file missing on disk"}},
    };
    for (const auto& [id, expected] : cases) {
        auto r = server.client->Get("/api/images/" + id + "/preview");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, expected.first) << id;
        EXPECT_EQ(test::json_of(r)["detail"], expected.second) << id;
    }
    // A non-numeric id fails parameter parsing with 422 before any lookup.
    auto bad = server.client->Get("/api/images/abc/preview");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 422);
}

TEST_F(LibraryRoutes, LargePreviewsStretchAndTheHeaderIsReadAsIngested) {
    std::vector<double> pixels(600 * 400);
    // Values cycle through 0 to 996, giving the stretches a wide range to differ on.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<double>(i % 997);
    const std::vector<std::string> cards{test::fits_card("OBJECT", test::fits_quote("M 31")),
                                         test::fits_card("EXPTIME", "300"),
                                         test::fits_card("GAIN", "120")};
    const long long id =
        put("M31/s/lights/big.fit", "x", nullptr, test::fits_image(16, {600, 400}, pixels, cards));
    const std::string base = "/api/images/" + std::to_string(id);

    const auto preview = [&](const std::string& query) {
        auto res = server.client->Get(base + "/preview" + query);
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200) << query << res->body;
        return *test::read_gray_png(res->body);
    };
    EXPECT_EQ(preview("").width, 200u);  // the list's thumbnail (every third pixel), as before
    // The requested 1024 exceeds the 600 x 400 frame, so the frame's own size comes back.
    const auto large = preview("?size=1024");
    EXPECT_EQ(large.width, 600u);  // never larger than the frame
    EXPECT_EQ(large.height, 400u);
    // Linear gives the same grey levels as no stretch parameter; asinh and auto must both change
    // them.
    EXPECT_EQ(preview("?size=300&stretch=linear").levels, preview("?size=300").levels);
    EXPECT_NE(preview("?size=300&stretch=asinh").levels, preview("?size=300").levels);
    EXPECT_NE(preview("?size=300&stretch=auto").levels, preview("?size=300").levels);
    // The size bounds 64 and 2048 are inclusive, so 63 and 2049 fall just outside. The stretch
    // names are a closed set.
    for (const auto& [query, detail] :
         {std::pair<std::string, std::string>{"?size=63", "size must be between 64 and 2048"},
          {"?size=2049", "size must be between 64 and 2048"},
          {"?stretch=log", "stretch must be linear, auto or asinh"}}) {
        auto res = server.client->Get(base + "/preview" + query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << query;
        EXPECT_EQ(test::json_of(res)["detail"], detail) << query;
    }

    // The header is parsed from the file. The OBJECT string loses its FITS quotes, numeric cards
    // come back as JSON numbers, and keys keep the file's order, starting with SIMPLE.
    const Json header = test::json_of(server.client->Get(base + "/header"));
    EXPECT_EQ(header["id"], id);
    EXPECT_EQ(header["header"]["OBJECT"], "M 31");
    EXPECT_EQ(header["header"]["GAIN"], 120);
    EXPECT_EQ(header["header"]["NAXIS1"], 600);
    EXPECT_EQ(header["header"].begin().key(), "SIMPLE");  // in the file's order
    // A file that is not FITS gives 404 "not a FITS file"; an unknown id also gives 404.
    const long long text = put("M31/s/lights/t.fit", "x", nullptr, "not a frame");
    auto res = server.client->Get("/api/images/" + std::to_string(text) + "/header");
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(test::json_of(res)["detail"], "not a FITS file");
    EXPECT_EQ(server.client->Get("/api/images/9999/header")->status, 404);
}

TEST_F(LibraryRoutes, EditRenamesEverySpellingAndEveryPathStillLeadsToItsFile) {
    const long long a = put("M 81 test/s1/lights/a.fit", "M 81 test", nullptr, "A");
    const long long b = put("m81test/s2/lights/b.fit", "m81test", nullptr, "B");
    const long long c = put("m81test/s2/darks/c.fit", "M81TEST", "", "C");  // empty id: unresolved
    const long long resolved = put("Bodes/s/lights/r.fit", "M81TEST", "m81", "R");
    // "M 81 test!" shares the folder of "M 81 test" but is another object.
    const long long neighbour = put("M 81 test/s9/lights/n.fit", "M 81 test!", nullptr, "N");

    // The name is trimmed and matched ignoring case and spaces, so it selects a, b and c ("M 81
    // test", "m81test", "M81TEST"). It skips neighbour, whose "!" makes it another name, and
    // resolved, which has an object_id. The reply carries the trimmed new name.
    const Json reply =
        edit(Json{{"name", "  m81 TEST "}, {"new_name", " Bode's Nebula "}, {"otype", "nebula"}});
    EXPECT_EQ(reply, (Json{{"ok", true}, {"name", "Bode's Nebula"}, {"otype", "nebula"}}));
    for (long long id : {a, b, c}) {
        const Json rec = *server.db->image(id);
        EXPECT_EQ(rec["object_name"], "Bode's Nebula");
        EXPECT_EQ(rec["otype"], "nebula");
        // The new folder follows the new name with the apostrophe dropped.
        EXPECT_TRUE(rec["file"].get<std::string>().starts_with("Bodes Nebula/"));
    }
    EXPECT_EQ((*server.db->image(resolved))["object_name"], "M81TEST");
    EXPECT_EQ((*server.db->image(neighbour))["file"], "M 81 test/s9/lights/n.fit");
    expect_files({{a, "A"}, {b, "B"}, {c, "C"}, {resolved, "R"}, {neighbour, "N"}});
    // Once its frames moved out, the old folder no longer exists.
    EXPECT_FALSE(fs::exists(archive() / "m81test"));

    // Merge into another unresolved object's folder, then a case-only rename; no type clears it.
    const long long d = put("Target X/s1/lights/d.fit", "Target X", nullptr, "D");
    // Merges into an existing unresolved object: all four records take its name and its folder.
    edit(Json{{"name", "Bode's Nebula"}, {"new_name", "Target X"}});
    // Case-only rename: "target x" matches, yet every record and the folder must take the new
    // casing, so the old "Target X" folder must not remain.
    edit(Json{{"name", "target x"}, {"new_name", "TARGET X"}});
    for (long long id : {a, b, c, d}) {
        const Json rec = *server.db->image(id);
        EXPECT_EQ(rec["object_name"], "TARGET X");
        // Neither edit sent otype, and the nebula type set earlier is now null.
        EXPECT_TRUE(rec["otype"].is_null());
    }
    expect_files({{a, "A"}, {b, "B"}, {c, "C"}, {d, "D"}});
    EXPECT_FALSE(fs::exists(archive() / "Target X"));

    // An empty new name keeps the name and sets only the type.
    EXPECT_EQ(edit(Json{{"name", "target x"}, {"new_name", ""}, {"otype", "galaxy"}})["name"],
              "target x");
    // Setting only the type moves no file.
    expect_files({{a, "A"}, {d, "D"}});
}

TEST_F(LibraryRoutes, EditRefusalsChangeNothing) {
    const long long a = put("Old/s/lights/a.fit", "Old", nullptr, "A");
    put("M81/s/lights/r.fit", "Only Resolved", "m81");
    const long long clash_owner = put("New/s/lights/a.fit", "Other", nullptr, "other A");

    // The refusals are a name that is blank after trimming, an otype outside the known set, and a
    // name held only by a resolved frame. The last is a rename whose target path
    // New/s/lights/a.fit already holds another record's file.
    const std::pair<Json, std::pair<int, std::string>> cases[] = {
        {Json{{"name", "   "}}, {400, "name required"}},
        {Json{{"name", "Old"}, {"otype", "quasar"}}, {400, "unknown type: quasar"}},
        {Json{{"name", "Only Resolved"}}, {404, "Object not found in library"}},
        {Json{{"name", "Old"}, {"new_name", "New"}},
         {500,
          "Could not move the archive folder - close any program using those files and try again"}},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(edit(body, expected.first)["detail"], expected.second) << body.dump();
    // A missing name field is a body validation error: 422 with a detail list whose first loc is
    // body, name.
    EXPECT_EQ(edit(Json{{"new_name", "x"}}, 422)["detail"][0]["loc"], (Json{"body", "name"}));

    // After every refusal the record keeps its name, and no file was moved or overwritten, the
    // clash owner's included.
    EXPECT_EQ((*server.db->image(a))["object_name"], "Old");
    expect_files({{a, "A"}, {clash_owner, "other A"}});

    // Names are cut to 120 characters, on character boundaries.
    std::string long_name;
    // 130 two-byte characters make 260 bytes. Cut to 120 characters, the name is its first 240
    // bytes and never splits a character.
    for (int i = 0; i < 130; ++i) long_name += "\xC3\xA9";
    EXPECT_EQ(edit(Json{{"name", "Old"}, {"new_name", long_name}})["name"],
              long_name.substr(0, 240));
    expect_files({{a, "A"}});
}

TEST_F(LibraryRoutes, LinkJoinsTheCatalogueObjectAndMergesItsFolder) {
    const long long a = put("M 42 try/s1/lights/a.fit", "M 42 try", nullptr, "A");
    const long long b = put("m42try/s2/darks/b.fit", "M42TRY", nullptr, "B");
    // The object's own frames already fill its folder; the linked ones merge in beside them.
    const long long own = put("Orion Nebula/s1/lights/own.fit", "Orion Nebula", "m42", "O");
    const long long other = put("M 42 try/s9/lights/n.fit", "M 42 try!", nullptr, "N");

    // The name is trimmed and matched ignoring case and spaces, so it takes a and b but not other.
    // Linking gives them the catalogue's id, name and coordinates, and the reply counts the 2
    // frames moved.
    auto res = test::post_json(*server.client, "/api/library/link",
                               Json{{"name", " m42 TRY "}, {"object_id", "m42"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(
        test::json_of(res),
        (Json{{"ok", true}, {"object", {{"id", "m42"}, {"name", "Orion Nebula"}}}, {"frames", 2}}));
    for (long long id : {a, b}) {
        const Json rec = *server.db->image(id);
        EXPECT_EQ(rec["object_id"], "m42");
        EXPECT_EQ(rec["object_name"], "Orion Nebula");
        // The right ascension comes from the catalogue entry for m42, since neither record had
        // one.
        EXPECT_NEAR(rec["ra_hours"].get<double>(), 5.588, 0.01);
        EXPECT_TRUE(rec["file"].get<std::string>().starts_with("Orion Nebula/")) << rec.dump();
    }
    EXPECT_EQ((*server.db->image(other))["object_id"], nullptr);
    expect_files({{a, "A"}, {b, "B"}, {own, "O"}, {other, "N"}});
    // The old folder name is gone; its frames now sit in Orion Nebula/ beside own.fit.
    EXPECT_FALSE(fs::exists(archive() / "m42try"));
    // The linked frames are listed under the object now, not as an unresolved name.
    const Json library = test::json_of(server.client->Get("/api/library"));
    // The unresolved spelling M42TRY appears nowhere in the library listing.
    EXPECT_EQ(library.dump().find("M42TRY"), std::string::npos);
}

TEST_F(LibraryRoutes, LinkRefusalsChangeNothingAndTheNameSuggestsItsObject) {
    const long long a = put("Zqx pic/s/lights/a.fit", "Zqx pic", nullptr, "A");
    // A file of the same path in the target folder: nothing may be overwritten.
    const long long clash = put("Bodes Galaxy/s/lights/x.fit", "Clash", nullptr, "X");
    // Linking Clash2 to m81 would move Clash/s/lights/x.fit into the folder the test expects for
    // m81, Bodes Galaxy/. That folder already holds a file at the same relative path, so the link
    // must be refused.
    const long long b = put("Clash/s/lights/x.fit", "Clash2", nullptr, "B");
    const std::pair<Json, std::pair<int, std::string>> cases[] = {
        {Json{{"name", "Zqx pic"}, {"object_id", "no-such-object"}},
         {404, "Object not found in catalogue"}},
        {Json{{"name", "Nothing by this name"}, {"object_id", "m81"}},
         {404, "Object not found in library"}},
        {Json{{"name", " "}, {"object_id", "m81"}}, {400, "name required"}},
        {Json{{"name", "Clash2"}, {"object_id", "m81"}},
         {500,
          "Could not move the archive folder - close any program using those files and try again"}},
    };
    for (const auto& [body, expected] : cases) {
        auto res = test::post_json(*server.client, "/api/library/link", body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, expected.first) << body.dump();
        EXPECT_EQ(test::json_of(res)["detail"], expected.second) << body.dump();
    }
    // Without object_id the body fails validation with 422, pointing at body, object_id.
    auto res = test::post_json(*server.client, "/api/library/link", Json{{"name", "x"}});
    EXPECT_EQ(res->status, 422);
    EXPECT_EQ(test::json_of(res)["detail"][0]["loc"], (Json{"body", "object_id"}));
    // None of the refusals linked, renamed or moved anything.
    EXPECT_EQ((*server.db->image(a))["object_id"], nullptr);
    EXPECT_EQ((*server.db->image(b))["object_name"], "Clash2");
    expect_files({{a, "A"}, {clash, "X"}, {b, "B"}});

    // A GET on the link route suggests a catalogue object for a name. %20 is an encoded space, so
    // "M 42" suggests m42, while an unmatched name gives null. Without the name parameter the
    // request is 422.
    const auto suggest = [&](const std::string& query) {
        return test::json_of(server.client->Get("/api/library/link?" + query));
    };
    EXPECT_EQ(suggest("name=M%2042")["suggestion"],
              (Json{{"id", "m42"}, {"name", "Orion Nebula"}}));
    EXPECT_EQ(suggest("name=Zqx%20pic")["suggestion"], nullptr);
    EXPECT_EQ(server.client->Get("/api/library/link")->status, 422);
}

TEST_F(LibraryRoutes, RejectedFramesStayListedButLeaveTotalsAndGoals) {
    // Writes the file straight under M31/s and records it under m31 with the given type, filter
    // and exposure in seconds.
    const auto frame = [&](const std::string& name, const char* type, const char* filter,
                           double exposure) {
        Json rec = record("M31/s/" + name, "Andromeda Galaxy", "m31");
        rec["imagetyp"] = type;
        rec["filter"] = filter;
        rec["exposure"] = exposure;
        fs::create_directories(archive() / "M31/s");
        test::write_file(archive() / ("M31/s/" + name), name);
        return server.db->add_image(rec);
    };
    // Only a is ever rejected: 3600 s of Ha light.
    const long long a = frame("a.fit", "Light Frame", "Ha", 3600);
    frame("b.fit", "LIGHT", "Ha", 1800);
    frame("c.fit", "Dark", "Ha", 600);  // calibration counts towards no goal
    frame("d.fit", "Light", "OIII", 1200);

    const auto post = [&](const std::string& path, const Json& body, int status = 200) {
        auto res = test::post_json(*server.client, path, body);
        EXPECT_TRUE(res);
        if (!res) return Json();
        EXPECT_EQ(res->status, status) << path << " " << body.dump() << " " << res->body;
        return test::json_of(res);
    };
    // Filters match however they are spelled; a second goal for the same filter replaces it.
    post("/api/goals", {{"object_id", "m31"}, {"filter", "ha"}, {"hours", 1}});
    // The filter " HA " is trimmed to "HA" and matches the earlier "ha" goal, replacing it.
    // have_hours counts Ha lights only, (3600 + 1800) / 3600 = 1.5, leaving out the dark and the
    // OIII frame, so 0.5 hours are still needed.
    Json goals = post("/api/goals", {{"object_id", "m31"}, {"filter", " HA "}, {"hours", 2}});
    ASSERT_EQ(goals["goals"].size(), 1u) << goals.dump();
    EXPECT_EQ(goals["goals"][0],
              Json({{"object_id", "m31"}, {"filter", "HA"}, {"hours", 2.0}, {"have_hours", 1.5}}));
    EXPECT_EQ(goals["objects"][0]["still_needed_hours"], 0.5);

    // The reply reports one record changed.
    EXPECT_EQ(post("/api/library/reject", {{"ids", {a}}, {"rejected", true}})["changed"], 1);
    Json lib = test::json_of(server.client->Get("/api/library"));
    EXPECT_EQ(lib["total_images"], 4);
    // The rejected frame stays in total_images (4) but leaves the exposure: 1800 + 600 + 1200 =
    // 3600.
    EXPECT_EQ(lib["total_exposure"], 3600.0);
    const Json& m31 = lib["objects"][0];
    // The per-filter exposure includes the dark: 1800 + 600 = 2400, now without a's 3600.
    EXPECT_EQ(m31["filters"]["Ha"]["exposure"], 2400.0);
    // The rejected key is present only on the rejected frame.
    EXPECT_EQ(m31["images"][0]["rejected"], true);
    EXPECT_FALSE(m31["images"][1].contains("rejected"));
    goals = test::json_of(server.client->Get("/api/goals"));
    // Goal progress falls to b alone: 1800 s = 0.5 h, leaving 1.5 of the 2 hours.
    EXPECT_EQ(goals["goals"][0]["have_hours"], 0.5);
    EXPECT_EQ(goals["objects"][0]["still_needed_hours"], 1.5);

    post("/api/library/reject", {{"ids", {a}}, {"rejected", false}});
    lib = test::json_of(server.client->Get("/api/library"));
    // Unrejecting restores all four: 3600 + 1800 + 600 + 1200 = 7200.
    EXPECT_EQ(lib["total_exposure"], 7200.0);
    EXPECT_FALSE(lib["objects"][0]["images"][0].contains("rejected"));

    // An unknown id gives 404; a missing rejected flag is 422.
    post("/api/library/reject", {{"ids", {999}}, {"rejected", true}}, 404);
    post("/api/library/reject", {{"ids", {a}}}, 422);
    // Negative hours, very large hours, an unknown object and a 65-character filter are all
    // refused. Null hours then removes the goal.
    post("/api/goals", {{"object_id", "m31"}, {"filter", "Ha"}, {"hours", -1}}, 400);
    post("/api/goals", {{"object_id", "m31"}, {"filter", "Ha"}, {"hours", 1e9}}, 400);
    post("/api/goals", {{"object_id", "nowhere"}, {"filter", "Ha"}, {"hours", 1}}, 404);
    post("/api/goals", {{"object_id", "m31"}, {"filter", std::string(65, 'x')}, {"hours", 1}}, 400);
    goals = post("/api/goals", {{"object_id", "m31"}, {"filter", "Ha"}, {"hours", nullptr}});
    EXPECT_TRUE(goals["goals"].empty());
}

TEST_F(LibraryRoutes, QualityIsPendingUntilTheFrameIsMeasured) {
    // One bright round star in the middle of a quiet sky, FWHM 4 pixels.
    std::vector<double> pixels(200 * 150, 0.0);
    // A background near 500 with a repeatable spread of -10 to +10, from the index times 7919
    // modulo 21, so the sky is not perfectly flat.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 500.0 + static_cast<double>((i * 7919) % 21) - 10.0;
    // Gaussian sigma for a FWHM of 4 pixels: FWHM = 2 sqrt(2 ln 2) sigma, and 2.35482... is that
    // factor.
    const double s = 4.0 / 2.3548200450309493;
    // The star is added only in the 30 x 30 box around its centre at (100.2, 75.4).
    for (int y = 60; y < 90; ++y)
        for (int x = 85; x < 115; ++x)
            pixels[static_cast<std::size_t>(y) * 200 + x] +=
                8000.0 *
                std::exp(-((x - 100.2) * (x - 100.2) + (y - 75.4) * (y - 75.4)) / (2 * s * s));
    const long long light =
        put("M31/s/lights/q.fit", "M31", "m31", test::fits_image(-32, {200, 150}, pixels));
    const long long dark =
        put("M31/s/darks/d.fit", "M31", "m31", test::fits_image(-32, {200, 150}, pixels));
    // Same pixels, retyped as dark by SQL, so only the type separates it from the light.
    server.db->execute("UPDATE images SET imagetyp = 'dark' WHERE id = ?", {dark});

    Json q = test::json_of(server.client->Get("/api/images/" + std::to_string(light) + "/quality"));
    EXPECT_EQ(q["status"], "pending");
    EXPECT_TRUE(q["fwhm_px"].is_null());
    // Nothing is measured yet, so both frames count as pending, the dark included.
    EXPECT_EQ(test::json_of(server.client->Get("/api/library/quality"))["pending"], 2);

    const std::atomic<bool> stop{false};
    // Runs the measuring pass directly; the count covers only frames actually measured.
    EXPECT_EQ(app_archive(*server.app).measure_missing_frames(stop),
              1u);  // the dark is no light: skipped
    q = test::json_of(server.client->Get("/api/images/" + std::to_string(light) + "/quality"));
    EXPECT_EQ(q["status"], "ok");
    EXPECT_EQ(q["stars"], 1);
    EXPECT_NEAR(q["fwhm_px"].get<double>(), 4.0, 0.4);
    EXPECT_TRUE(q["fwhm_arcsec"].is_null());  // no rig with a pixel size
    // The active rig's pixel size gives arcseconds: 206.265 x 3.76 um / 250 mm = 3.102"/px.
    const long long rig = server.db->add_rig("RedCat", 250, 23.5, 15.7, 323, 216, 3.76);
    server.db->set_setting("active_rig_id", rig);
    const Json scaled =
        test::json_of(server.client->Get("/api/images/" + std::to_string(light) + "/quality"));
    // 206.265 x 3.76 / 250 = 3.1022256, reported rounded to three decimals. The FWHM in arcseconds
    // is checked against 3.1022 times the pixel FWHM, within 0.02.
    EXPECT_EQ(scaled["pixel_scale_arcsec"], 3.102);
    EXPECT_NEAR(scaled["fwhm_arcsec"].get<double>(), scaled["fwhm_px"].get<double>() * 3.1022,
                0.02);
    const Json all = test::json_of(server.client->Get("/api/library/quality"));
    // After the pass neither frame is pending: the light has a result and the dark is skipped. The
    // frames list holds only the measured one, as a row whose first element is the image id.
    EXPECT_EQ(all["pending"], 0);
    ASSERT_EQ(all["frames"].size(), 1u);
    EXPECT_EQ(all["frames"][0][0], light);
    EXPECT_EQ(test::json_of(
                  server.client->Get("/api/images/" + std::to_string(dark) + "/quality"))["status"],
              "skipped");
    EXPECT_EQ(server.client->Get("/api/images/9999/quality")->status, 404);
}

TEST_F(LibraryRoutes, OpenFolderStaysInsideTheArchive) {
    fs::create_directories(archive() / "M31/s1");
    fs::create_directories(server.dir / "elsewhere");
    // A symlink inside the archive leading to a folder outside it.
    fs::create_directory_symlink(server.dir / "elsewhere", archive() / "link");
    // The opener receives resolved paths, so the expected list is built from the canonical archive
    // path.
    const fs::path base = fs::canonical(archive());

    const std::pair<std::string, std::pair<int, std::string>> cases[] = {
        {".", {200, ""}},
        {" \\M31\\s1\\ ", {200, ""}},
        {"", {400, "bad folder path"}},
        {"//", {400, "bad folder path"}},
        {"../M31", {400, "bad folder path"}},
        {"M31/../../x", {400, "bad folder path"}},
        {"link", {400, "folder outside the archive"}},
        {"M31/s2", {404, "folder not found on disk"}},
    };
    for (const auto& [rel, expected] : cases) {
        auto res = test::post_json(*server.client, "/api/library/open_folder", Json{{"rel", rel}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, expected.first) << rel;
        if (expected.first != 200) {
            EXPECT_EQ(test::json_of(res)["detail"], expected.second) << rel;
        }
    }
    // Only the two accepted requests reached the opener, in request order.
    EXPECT_EQ(opened_now(), (std::vector<fs::path>{base, base / "M31/s1"}));

    {
        // Set under the same lock the opener takes.
        std::lock_guard hold(opener_guard);
        open_failure = "no file manager";
    }
    // The opener's error text comes back after the prefix "cannot open folder: ", with status 500.
    auto res = test::post_json(*server.client, "/api/library/open_folder", Json{{"rel", "M31"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(test::json_of(res)["detail"], "cannot open folder: no file manager");

    // A missing archive folder named with a trailing separator: the folder is not there, it is
    // not outside.
    for (const std::string sep : {"/", "//"}) {
        // A trailing separator on a missing archive folder must still give "folder not found",
        // never "outside the archive".
        server.db->set_setting("image_dir", (server.dir / "gone").string() + sep);
        res = test::post_json(*server.client, "/api/library/open_folder", Json{{"rel", "M31"}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << sep;
        EXPECT_EQ(test::json_of(res)["detail"], "folder not found on disk") << sep;
    }
}

// An error of the system while reading a frame is the server's failure, not a bad image. The
// process's own memory file is a regular file whose first page cannot be read.
TEST_F(LibraryRoutes, PreviewReadErrorIsAServerError) {
    if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc on this system";
    // With image_dir set to /proc/self, the record's file "mem" resolves to /proc/self/mem.
    server.db->set_setting("image_dir", "/proc/self");
    const long long id = server.db->add_image(record("mem", "x"));
    auto res = server.client->Get("/api/images/" + std::to_string(id) + "/preview");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(test::json_of(res)["detail"], "cannot read archive file");
}

}  // namespace
}  // namespace gw
