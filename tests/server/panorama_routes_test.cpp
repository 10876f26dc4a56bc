/*
 * Drives the panorama HTTP routes through a TestServer and its client, then checks both the
 * replies and what ends up on disk and in the database. The fixture's helpers send the multipart
 * upload, take the new id from a successful reply, list the panorama folder in sorted order and
 * read a stored record back as Json. With these, each test can compare a route's result against
 * srv.panos() and srv.db directly. The tests cover how uploads are named and stored, refusals that
 * must leave nothing behind, checks made before an update writes, the active flag, id checks,
 * serving and re-finding images, replacement, a delete racing a replacement, and the start-up
 * sweep of leftover temporaries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "backup/setup_json.h"
#include "support/test_server.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// Largest accepted upload in bytes, 60 × 1024 × 1024, matching the "max 60 MB" refusal text; the
// tests probe one byte over it and exactly at it.
constexpr size_t IMAGE_LIMIT = 62914560;

class PanoramaRoutesTest : public ::testing::Test {
  protected:
    TestServer srv;
    // This refers into srv's own client, so it is valid only while srv lives; it works because srv
    // is declared first and is therefore built first.
    HttpClient& cli = *srv.client;

    // The image goes under the form field "file", appended after any extra parts so callers can
    // add az_offset or fov fields; the path defaults to the create route, and replacement tests
    // point it at the /image route instead.
    Result upload(const std::string& filename, const std::string& bytes,
                  const std::string& path = "/api/panorama", FormParts extra = {}) {
        extra.push_back({"file", bytes, filename, "application/octet-stream"});
        return cli.Post(path, extra);
    }
    // A non-200 reply fails the check and prints the body, but it does not stop the test.
    std::string uploaded(const std::string& filename, const std::string& bytes = "JPEGDATA") {
        auto res = upload(filename, bytes);
        EXPECT_EQ(res->status, 200) << res->body;
        return json_of(res)["id"];
    }
    // Sorted so that comparisons with expected vectors do not depend on the order in which the
    // directory is iterated.
    std::vector<std::string> pano_files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(srv.panos()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The lookup is dereferenced without a check, so this is only for ids known to exist.
    Json record(const std::string& pid) { return Json(*srv.db->get_panorama(pid)); }
};

TEST_F(PanoramaRoutesTest, UploadNamesAndStoresInactive) {
    struct Case {
        std::string filename;
        std::string name;
        std::string ext;
    };
    // The stored name drops any directory part, split on either slash or backslash, and only the
    // last extension, so "east.side.WebP" keeps its inner dot; the extension is stored
    // lower-cased.
    const Case cases[] = {
        {"Roof View.JPG", "Roof View", "jpg"},
        {"pano.jpeg", "pano", "jpeg"},
        {"C:\\photos\\east.side.WebP", "east.side", "webp"},
        {"dir/garden.png", "garden", "png"},
    };
    for (const auto& c : cases) {
        const std::string pid = uploaded(c.filename, "bytes of " + c.filename);
        // Ids are 15 characters, and the stored file is named by the id plus the extension, never
        // by the uploaded name.
        EXPECT_EQ(pid.size(), 15u);
        const Json r = record(pid);
        EXPECT_EQ(r["name"], c.name);
        EXPECT_EQ(r["file"], pid + "." + c.ext);
        EXPECT_EQ(r["active"], 0);
        EXPECT_EQ(read_file(srv.panos() / (pid + "." + c.ext)), "bytes of " + c.filename);
    }
    const Json listed = json_of(cli.Get("/api/panoramas"));
    // Of the four uploads, "garden", the last one, comes first in the listing, and a fresh
    // record's profile is an empty array.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0]["name"], "garden");
    EXPECT_EQ(listed[0]["profile"], Json::array());
}

TEST_F(PanoramaRoutesTest, RefusedUploadsLeaveNothing) {
    struct Case {
        std::string filename;
        size_t size;
        int status;
        std::string detail;
    };
    // Each of the first five cases (unknown type, no extension, a name that is only an extension,
    // a trailing dot, an empty filename) gets the same type message; size is judged on its own,
    // with zero bytes and one byte over the limit.
    const Case cases[] = {
        {"pano.gif", 10, 400, "Use JPG, PNG or WebP"},
        {"pano", 10, 400, "Use JPG, PNG or WebP"},
        {".png", 10, 400, "Use JPG, PNG or WebP"},
        {"pano.", 10, 400, "Use JPG, PNG or WebP"},
        {"", 10, 400, "Use JPG, PNG or WebP"},
        {"empty.jpg", 0, 400, "Image is empty"},
        {"big.jpg", IMAGE_LIMIT + 1, 400, "Image too large (max 60 MB)"},
    };
    for (const auto& c : cases) {
        auto res = upload(c.filename, std::string(c.size, 'x'));
        ASSERT_TRUE(res) << c.filename;
        EXPECT_EQ(res->status, c.status) << c.filename;
        EXPECT_EQ(json_of(res)["detail"], c.detail) << c.filename;
    }
    // After all seven refusals, neither a file nor a record may remain.
    EXPECT_TRUE(pano_files().empty());
    EXPECT_TRUE(json_of(cli.Get("/api/panoramas")).empty());
}

TEST_F(PanoramaRoutesTest, ImageOfExactlyTheLimitIsAccepted) {
    const std::string pid = uploaded("full.jpg", std::string(IMAGE_LIMIT, 'x'));
    // At the boundary, a body of exactly IMAGE_LIMIT bytes is accepted and written in full.
    EXPECT_EQ(fs::file_size(srv.panos() / (pid + ".jpg")), IMAGE_LIMIT);
}

TEST_F(PanoramaRoutesTest, UploadWithoutFileFieldIsAValidationError) {
    // A form whose only part has a name other than "file", and a JSON body instead of a form, both
    // fail request validation with 422 rather than the 400 used for a bad image.
    auto res = cli.Post("/api/panorama", FormParts{{"other", "x", "a.jpg", "image/jpeg"}});
    EXPECT_EQ(res->status, 422);
    EXPECT_EQ(cli.Post("/api/panorama", "{}", "application/json")->status, 422);
    EXPECT_TRUE(pano_files().empty());
}

TEST_F(PanoramaRoutesTest, UpdateChecksEverythingBeforeWriting) {
    const std::string pid = uploaded("p.jpg");
    const std::string path = "/api/panorama/" + pid;
    // A valid profile holds exactly 720 finite numbers; each variant below breaks it with one
    // element, since a boolean and a numeric-looking string both count as non-numbers.
    const Json good(std::vector<double>(720, 12.5));
    Json with_true = good;
    with_true[100] = true;
    Json with_text = good;
    with_text[719] = "10";
    struct Case {
        Json body;
        std::string detail;
    };
    // Each body is answered with 400 and its own detail; the first also carries a valid name,
    // which must not be saved because its profile fails.
    const Case refused[] = {
        {{{"name", "New"}, {"profile", Json(std::vector<double>(719, 1.0))}},
         "profile must be empty or exactly 720 values"},
        {{{"profile", with_true}}, "profile must contain only finite numbers"},
        {{{"profile", with_text}}, "profile must contain only finite numbers"},
        {{{"profile", good}, {"profile_top", {1, 2}}},
         "profile_top must be empty or exactly 720 values"},
        {{{"paint_mode", "paint"}}, "paint_mode must be 'obstacle' or 'sky'"},
    };
    for (const auto& c : refused) {
        auto res = put_json(cli, path, c.body);
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(json_of(res)["detail"], c.detail);
    }
    // A profile that is not an array, or an active flag that is not a boolean, is a type error
    // (422) rather than a 400.
    EXPECT_EQ(put_json(cli, path, {{"profile", "flat"}})->status, 422);
    EXPECT_EQ(put_json(cli, path, {{"active", "yes"}})->status, 422);
    // Name and profile still hold their upload values, so none of the refused bodies wrote
    // anything.
    EXPECT_EQ(record(pid)["name"], "p");
    EXPECT_EQ(record(pid)["profile"], Json::array());

    // Strokes are stored as given, whatever their shape, and unknown keys such as "ignored" do not
    // cause a refusal.
    const Json strokes = {{{"x", 1}, {"y", 2}}, "anything"};
    ASSERT_EQ(put_json(cli, path,
                       {{"name", "East"},
                        {"profile", good},
                        {"strokes", strokes},
                        {"paint_mode", "sky"},
                        {"az_offset", -12.5},
                        {"fov", 180},
                        {"ignored", 1}})
                  ->status,
              200);
    Json r = record(pid);
    EXPECT_EQ(r["name"], "East");
    EXPECT_EQ(r["profile"], good);
    EXPECT_EQ(r["strokes"], strokes);
    EXPECT_EQ(r["paint_mode"], "sky");
    EXPECT_EQ(r["az_offset"], -12.5);
    // The fov sent as the integer 180 reads back as 180.0.
    EXPECT_EQ(r["fov"], 180.0);

    // A null name and an empty object are both accepted as no-ops, so the reply is ok and the name
    // stays East.
    for (const Json& nothing : {Json{{"name", nullptr}}, Json::object()}) {
        auto res = put_json(cli, path, nothing);
        EXPECT_EQ(json_of(res), (Json{{"ok", true}}));
    }
    EXPECT_EQ(record(pid)["name"], "East");
    // An empty array clears the profile; it is the only allowed form besides 720 values.
    ASSERT_EQ(put_json(cli, path, {{"profile", Json::array()}})->status, 200);
    EXPECT_EQ(record(pid)["profile"], Json::array());
}

TEST_F(PanoramaRoutesTest, ActiveFlagFollowsUpdate) {
    const std::string a = uploaded("a.jpg");
    const std::string b = uploaded("b.jpg");
    // Activating b leaves a's flag at 1, so the flags are set per record, while the active_pano_id
    // setting follows the latest activation and becomes null when b is deactivated.
    ASSERT_EQ(put_json(cli, "/api/panorama/" + a, {{"active", true}})->status, 200);
    ASSERT_EQ(put_json(cli, "/api/panorama/" + b, {{"active", true}})->status, 200);
    EXPECT_EQ(record(a)["active"], 1);
    EXPECT_EQ(srv.db->setting("active_pano_id"), b);
    ASSERT_EQ(put_json(cli, "/api/panorama/" + b, {{"active", false}})->status, 200);
    EXPECT_EQ(record(b)["active"], 0);
    EXPECT_TRUE(srv.db->setting("active_pano_id").is_null());
}

TEST_F(PanoramaRoutesTest, MalformedIdsAreNotFound) {
    uploaded("a.jpg");
    const auto before = pano_files();
    // Ids with a dot, an encoded slash or space, a parent reference in plain or encoded form, and
    // an unknown id all get the same 404 on image GET, update PUT and image replacement, and the
    // folder is unchanged afterwards.
    for (const std::string id : {"a.b", "a%2Fb", "a%20b", "..", "%2e%2e%2f%2e%2e", "nosuchpano"}) {
        auto get = cli.Get("/api/panorama/" + id + "/image");
        EXPECT_EQ(get->status, 404) << id;
        EXPECT_EQ(json_of(get), (Json{{"detail", "Not Found"}})) << id;
        EXPECT_EQ(put_json(cli, "/api/panorama/" + id, {{"name", "x"}})->status, 404) << id;
        EXPECT_EQ(upload("x.jpg", "data", "/api/panorama/" + id + "/image")->status, 404) << id;
    }
    EXPECT_EQ(pano_files(), before);
}

TEST_F(PanoramaRoutesTest, ImageIsServedAndFoundAgainByItsId) {
    const std::string pid = uploaded("a.jpg", "JPEG!");
    auto res = cli.Get("/api/panorama/" + pid + "/image");
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "JPEG!");
    // The Content-Type follows the extension of the stored file.
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");

    // With the .jpg gone, the server finds the id's file under another image extension, serves it
    // as PNG and rewrites the record's file to match.
    fs::remove(srv.panos() / (pid + ".jpg"));
    write_file(srv.panos() / (pid + ".png"), "PNG!");
    res = cli.Get("/api/panorama/" + pid + "/image");
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "PNG!");
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(record(pid)["file"], pid + ".png");

    fs::remove(srv.panos() / (pid + ".png"));
    // With no file left for the id, the image route answers 404.
    EXPECT_EQ(cli.Get("/api/panorama/" + pid + "/image")->status, 404);
}

// A panorama's file is only ever served as a picture, under an image type the browser keeps:
// a record naming a page (as an old backup could restore) is not found.
TEST_F(PanoramaRoutesTest, OnlyPicturesAreServedAndNeverSniffed) {
    const std::string pid = uploaded("a.webp", "WEBP");
    auto res = cli.Get("/api/panorama/" + pid + "/image");
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/webp");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");

    // Each non-picture name written into the record gives 404 even though that file exists.
    for (const std::string name : {"page.html", "draw.svg", "note.txt"}) {
        SCOPED_TRACE(name);
        write_file(srv.panos() / name, "<script>alert(1)</script>");
        srv.db->update_panorama(pid, Json{{"file", name}});
        EXPECT_EQ(cli.Get("/api/panorama/" + pid + "/image")->status, 404);
    }
    // Looking the picture up again by its id passes over files of other types.
    srv.db->update_panorama(pid, Json{{"file", pid + ".jpg"}});
    fs::remove(srv.panos() / (pid + ".webp"));
    // With only an .html file carrying the id's stem, the answer is 404; once a .png is added the
    // lookup succeeds and the record is updated.
    write_file(srv.panos() / (pid + ".html"), "<script>alert(1)</script>");
    EXPECT_EQ(cli.Get("/api/panorama/" + pid + "/image")->status, 404);
    write_file(srv.panos() / (pid + ".png"), "PNG");
    res = cli.Get("/api/panorama/" + pid + "/image");
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(record(pid)["file"], pid + ".png");
}

TEST_F(PanoramaRoutesTest, ReplacementDiscardsThePaintedHorizon) {
    // Replacing the image clears the strokes and both profiles and resets paint_mode to obstacle;
    // name, alt_top and active survive, and the posted az_offset and fov apply.
    const std::string pid = uploaded("Roof.jpg", "OLD");
    const std::string path = "/api/panorama/" + pid + "/image";
    const Json profile(std::vector<double>(720, 5.0));
    put_json(cli, "/api/panorama/" + pid,
             {{"strokes", {1, 2}},
              {"profile", profile},
              {"profile_top", profile},
              {"paint_mode", "sky"},
              {"alt_top", 45},
              {"active", true}});

    // Refusals leave image, record and painting as they were.
    EXPECT_EQ(upload("crop.png", "NEW", path, {{"az_offset", "east", "", ""}})->status, 422);
    EXPECT_EQ(json_of(upload("crop.png", "", path))["detail"], "Image is empty");
    EXPECT_EQ(json_of(upload("crop.bmp", "NEW", path))["detail"], "Use JPG, PNG or WebP");
    // After the three refusals only the original .jpg remains and the profile is intact, so
    // validation runs before anything is written or cleared.
    EXPECT_EQ(pano_files(), std::vector<std::string>{pid + ".jpg"});
    EXPECT_EQ(record(pid)["profile"], profile);

    auto res =
        upload("crop.png", "NEW", path, {{"az_offset", "12.5", "", ""}, {"fov", "90", "", ""}});
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(json_of(res), (Json{{"ok", true}}));
    // The old .jpg is gone; the replacement takes the new extension and leaves exactly one file
    // for the id.
    EXPECT_EQ(pano_files(), std::vector<std::string>{pid + ".png"});
    EXPECT_EQ(read_file(srv.panos() / (pid + ".png")), "NEW");
    const Json r = record(pid);
    EXPECT_EQ(r["file"], pid + ".png");
    EXPECT_EQ(r["strokes"], Json::array());
    EXPECT_EQ(r["profile"], Json::array());
    EXPECT_EQ(r["profile_top"], Json::array());
    EXPECT_EQ(r["paint_mode"], "obstacle");
    EXPECT_EQ(r["az_offset"], 12.5);
    EXPECT_EQ(r["fov"], 90.0);
    EXPECT_EQ(r["alt_top"], 45.0);
    EXPECT_EQ(r["name"], "Roof");
    EXPECT_EQ(r["active"], 1);

    // The upper-case extension still maps to .png and overwrites the file, and az_offset keeps
    // 12.5 because no new value was sent.
    ASSERT_EQ(upload("again.PNG", "NEWER", path)->status, 200);
    EXPECT_EQ(pano_files(), std::vector<std::string>{pid + ".png"});
    EXPECT_EQ(read_file(srv.panos() / (pid + ".png")), "NEWER");
    EXPECT_EQ(record(pid)["az_offset"], 12.5);
}

TEST_F(PanoramaRoutesTest, Delete) {
    const std::string pid = uploaded("a.jpg");
    // Deletion removes the file and the record but leaves active_pano_id pointing at the deleted
    // id; deleting again, or deleting a malformed id, still answers 200.
    srv.db->set_setting("active_pano_id", pid);
    EXPECT_EQ(json_of(cli.Delete("/api/panorama/" + pid)), (Json{{"ok", true}}));
    EXPECT_TRUE(pano_files().empty());
    EXPECT_FALSE(srv.db->get_panorama(pid));
    EXPECT_EQ(srv.db->setting("active_pano_id"), pid);
    EXPECT_EQ(json_of(cli.Delete("/api/panorama/" + pid)), (Json{{"ok", true}}));
    EXPECT_EQ(cli.Delete("/api/panorama/no.such.id")->status, 200);
}

// A replacement whose picture is still arriving when the panorama is deleted leaves nothing.
TEST_F(PanoramaRoutesTest, ReplacementRacingADeleteLeavesNoPicture) {
    const std::string pid = uploaded("a.jpg");
    const std::string boundary = "RaceB";
    const std::string head = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"new.png\"\r\nContent-Type: image/png\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    // A 4 MiB picture is large enough that the body goes out over many provider calls.
    const std::string picture(4 * 1048576, 'n');
    // The first half of the body goes out, then the delete runs, then the rest follows.
    HttpClient uploader("127.0.0.1", srv.port);
    // The read timeout is long enough to cover the pause in the middle of the body.
    uploader.set_read_timeout(std::chrono::seconds(30));
    std::atomic<bool> half_sent{false};
    std::atomic<bool> deleted{false};
    std::thread upload([&] {
        const std::string body = head + picture + tail;
        auto res = uploader.Post(
            "/api/panorama/" + pid + "/image", body.size(),
            [&](size_t at, size_t length, DataSink& sink) {
                // The provider blocks only once, at the first call starting at or past the
                // midpoint, until the main thread has seen the delete answered.
                if (at >= body.size() / 2 && !half_sent) {
                    half_sent = true;
                    while (!deleted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                // Each call writes at most 64 KiB.
                const size_t n = std::min<size_t>(length, 65536);
                sink.write(body.data() + at, n);
                return true;
            },
            "multipart/form-data; boundary=" + boundary);
        ASSERT_TRUE(res);
        // Once the rest of the body arrives, the server answers 404 because the panorama no longer
        // exists.
        EXPECT_EQ(res->status, 404);
    });
    while (!half_sent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(srv.new_client()->Delete("/api/panorama/" + pid)->status, 200);
    deleted = true;
    upload.join();
    // Neither the old .jpg nor the new picture, under any name, remains.
    EXPECT_TRUE(pano_files().empty());
}

// Upload temporaries that a killed run left behind go at the next start; other files stay.
TEST(PanoramaStartTest, StaleUploadTemporariesAreSwept) {
    {
        TestServer first;
        // Two dot-prefixed names in the temporary patterns sit beside a picture and a file that
        // only shares the .upload.tmp suffix.
        write_file(first.panos() / ".abc.0123456789abcdef.upload.tmp", "half a picture");
        write_file(first.panos() / ".gwtmp-0123456789abcdef", "half another");
        write_file(first.panos() / "abc.jpg", "a picture");
        write_file(first.panos() / "notes.upload.tmp", "not ours");
        // The same folder under a new application, as at the next start.
        AppPtr again = create_app(*first.db, quiet_config());
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(first.panos()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // Only the two dot-prefixed temporaries were removed.
        EXPECT_EQ(names, (std::vector<std::string>{"abc.jpg", "notes.upload.tmp"}));
    }
}

}  // namespace
}  // namespace gw::test
