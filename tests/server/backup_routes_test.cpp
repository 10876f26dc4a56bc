#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <thread>

#include "../backup/backup_fixture.h"
#include "archive/archive.h"
#include "backup/backup.h"
#include "server/backup_routes.h"
#include "server/http_server.h"
#include "support/raw_client.h"
#include "support/sanitizers.h"
#include "support/test_db.h"
#include "support/test_server.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

Result post_bundle(HttpClient& client, const std::string& bytes) {
    FormParts items{{"file", bytes, "setup.zip", "application/zip"}};
    return client.Post("/api/import", items);
}

bool has_spool(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".export-") || name.starts_with(".import-") ||
            name.starts_with(".gwtmp-"))
            return true;
    }
    return false;
}

// The spool of a download goes once the reply has been sent, which may be a moment after the
// client has it.
bool spool_gone(const fs::path& folder) {
    for (int i = 0; i < 100 && has_spool(folder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !has_spool(folder);
}

std::string utc_stamp(std::time_t t) {
    char buf[32];
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M", &utc);
    return buf;
}

TEST(BackupRoutesTest, RoundTripThroughHttp) {
    std::string bundle;
    std::vector<Site> sites;
    std::vector<Rig> rigs;
    std::vector<Panorama> panoramas;
    Json customs, images, settings;
    std::map<std::string, std::string> frames;
    {
        TestServer a;
        const fs::path archive = a.dir / "archive";
        const SampleSetup s = populate(*a.db, a.panos(), archive);
        for (const auto& f : s.frame_paths) frames[f] = read_file(archive / f);
        frames["pano"] = read_file(a.panos() / "panoB2.png");

        const std::string before = utc_stamp(std::time(nullptr));
        auto res = a.client->Get("/api/export");
        const std::string after = utc_stamp(std::time(nullptr));
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/zip");
        std::smatch m;
        const std::string disposition = res->get_header_value("Content-Disposition");
        ASSERT_TRUE(std::regex_match(
            disposition, m,
            std::regex(R"(attachment; filename="gloamwick-setup-(\d{8}-\d{4})\.zip")")))
            << disposition;
        EXPECT_TRUE(m[1] == before || m[1] == after) << m[1];
        EXPECT_TRUE(spool_gone(a.data()));
        bundle = res->body;
        sites = a.db->sites();
        rigs = a.db->rigs();
        customs = a.db->customs();
        images = a.db->bundle_images();
        panoramas = a.db->panoramas();
        settings = a.db->all_settings();
    }
    TestServer b;
    const fs::path archive = b.dir / "my archive";
    b.db->set_setting("image_dir", archive.string());
    b.db->add_site("Mine", 1, 1);
    auto res = post_bundle(*b.client, bundle);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const Json summary = json_of(res);
    EXPECT_EQ(summary["library_files"], 4);
    EXPECT_EQ(summary["auto_backup"], (b.data() / "gloamwick.backup-auto.zip").string());
    EXPECT_FALSE(has_spool(b.data()));

    EXPECT_EQ(b.db->sites(), sites);
    EXPECT_EQ(b.db->rigs(), rigs);
    EXPECT_EQ(b.db->customs(), customs);
    images[2]["file"] = "Unknown/x/light/b.fits";
    EXPECT_EQ(b.db->bundle_images(), images);
    std::reverse(panoramas.begin(), panoramas.end());
    EXPECT_EQ(b.db->panoramas(), panoramas);
    settings["image_dir"] = archive.string();
    EXPECT_EQ(b.db->all_settings(), settings);
    for (const auto& [f, bytes] : frames)
        if (f != "pano") {
            EXPECT_EQ(read_file(archive / f), bytes) << f;
        }
    EXPECT_EQ(read_file(b.panos() / "panoB2.png"), frames["pano"]);

    // The state the interface loads names the restored active site, rig and panorama.
    const Json state = json_of(b.client->Get("/api/state"));
    EXPECT_EQ(state["active_pano_id"], "panoB2");
    EXPECT_EQ(state["active_site_id"], sites[0].id);
}

TEST(BackupRoutesTest, RefusalsLeaveEverythingAsItWas) {
    TestServer server;
    server.db->set_setting("image_dir", (server.dir / "archive").string());
    server.db->add_site("Mine", 1, 1);
    const fs::path made = server.dir / "made.zip";
    const auto zip_with = [&](const std::string& setup) {
        write_zip(made, {{"setup.json", setup}});
        return read_file(made);
    };
    struct Case {
        std::string name;
        std::string bytes;
        int status;
        std::string detail;  // the start of the detail
    };
    const std::vector<Case> cases = {
        {"not a zip", "hello", 400, "Not a valid Gloamwick export: "},
        {"empty upload", "", 400, "Backup zip is empty"},
        {"another app", zip_with(R"({"app": "Other"})"), 400,
         "This zip is not a Gloamwick setup export"},
        {"top level not an object", zip_with("[]"), 400, "malformed setup bundle"},
        {"settings not an object", zip_with(R"({"app": "Gloamwick", "settings": 1})"), 400,
         "malformed setup bundle"},
        {"unsafe member",
         [&] {
             write_zip(made, {{"setup.json", R"({"app": "Gloamwick"})"}, {"../x", "x"}});
             return read_file(made);
         }(),
         400, "Not a valid Gloamwick export: unsafe member name ../x"},
        {"duplicate site ids",
         zip_with(R"({"app": "Gloamwick", "sites": [{"id": 1, "name": "a", "lat": 1, "lon": 1},
                                                     {"id": 1, "name": "b", "lat": 2, "lon": 2}]})"),
         400, "The backup holds two sites with the id 1"},
        {"settings nested 30,000 deep",
         zip_with(R"({"app": "Gloamwick", "settings": {"theme": )" + std::string(30000, '[') +
                  std::string(30000, ']') + "}}"),
         400, "Not a valid Gloamwick export: setup.json nests deeper than 66 levels"},
        {"zip bomb",
         [&] {
             write_zip(made,
                       {{"setup.json", R"({"app": "Gloamwick", "images": [{"file": "b.fits"}]})"},
                        {"library/b.fits", std::string(80u << 20, '\0')}});
             return read_file(made);
         }(),
         400, "Backup zip unpacks to more than 64 MB of files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = db_fingerprint(*server.db);
        auto res = post_bundle(*server.client, c.bytes);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        if (!c.detail.empty()) {
            EXPECT_TRUE(json_of(res)["detail"].get<std::string>().starts_with(c.detail))
                << res->body;
        }
        EXPECT_EQ(db_fingerprint(*server.db), before);
        EXPECT_FALSE(has_spool(server.data()));
    }

    // No file field at all.
    FormParts other{{"notes", "x", "", ""}};
    EXPECT_EQ(server.client->Post("/api/import", other)->status, 422);

    // The safety copy cannot be written: nothing is imported.
    fs::remove(server.data() / "gloamwick.backup-auto.zip");  // written by the refusals above
    fs::create_directories(server.data() / "gloamwick.backup-auto.zip" / "in the way");
    const std::string before = db_fingerprint(*server.db);
    auto res = post_bundle(*server.client, zip_with(R"({"app": "Gloamwick"})"));
    EXPECT_EQ(res->status, 500);
    EXPECT_TRUE(json_of(res)["detail"].get<std::string>().starts_with("The safety copy"))
        << res->body;
    EXPECT_EQ(db_fingerprint(*server.db), before);

    // A declared body over 2 GiB never reaches the endpoint.
    const std::string raw =
        "POST /api/import HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
        "boundary=B\r\nContent-Length: 2147483649\r\n\r\n";
    EXPECT_EQ(raw_status(raw_exchange(server.port, raw)), 413);
}

// An upload that grows past the cap without declaring its length (chunked) is cut off with 400
// and leaves no spool behind.
TEST(BackupRoutesTest, UploadOverTheCap) {
    TestServer server([](AppConfig& config) { config.backup.upload = 1u << 20; });

    const std::string head =
        "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.zip\"\r\n"
        "Content-Type: application/zip\r\n\r\n";
    const std::string chunk(64 * 1024, 'z');
    auto res = server.client->Post(
        "/api/import",
        [&, sent = 0](std::size_t, DataSink& sink) mutable {
            if (sent == 0) sink.write(head.data(), head.size());
            if (sent < 40) {
                sink.write(chunk.data(), chunk.size());
                ++sent;
            } else {
                sink.write("\r\n--B--\r\n", 9);
                sink.done();
            }
            return true;
        },
        "multipart/form-data; boundary=B");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(json_of(res)["detail"], "Backup zip too large (max 1 MB)");
    EXPECT_FALSE(has_spool(server.data()));
}

// An export waits while an import holds the archive gate, so it never mixes the two setups.
TEST(BackupRoutesTest, ExportWaitsForTheImportGate) {
    TestServer server;
    server.db->set_setting("image_dir", (server.dir / "archive").string());
    std::optional<ArchiveReplace> held(std::in_place, app_archive(*server.app));
    auto pending =
        std::async(std::launch::async, [&] { return server.new_client()->Get("/api/export"); });
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    held.reset();
    auto res = pending.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// A long import lets other requests go on: while its 200,000 image records are being staged
// beside the database, the state is answered with the setup as it was, before the import replies.
TEST(BackupRoutesTest, StateIsAnsweredWhileALongImportRuns) {
    // Long enough to ask for the state while it runs; a sanitizer build is ten times slower.
    constexpr int RECORDS = test::UNDER_SANITIZER ? 20000 : 200000;
    TestServer server;
    server.db->set_setting("image_dir", (server.dir / "archive").string());
    server.db->add_site("Mine", 1, 1);
    std::string setup =
        R"({"app": "Gloamwick", "sites": [{"id": 7, "name": "Imported", "lat": 1, "lon": 2}],)"
        R"( "images": [)";
    for (int i = 0; i < RECORDS; ++i)
        setup += (i ? "," : "") + std::string(R"({"file":"M1/s/light/f)") + std::to_string(i) +
                 R"(.fits","object_name":"M 1"})";
    setup += "]}";
    const fs::path made = server.dir / "big.zip";
    write_zip(made, {{"setup.json", setup}});
    const std::string bundle = read_file(made);

    // A slow build (sanitizers) may take minutes before the import replies.
    auto import_client = server.new_client();
    import_client->set_read_timeout(std::chrono::seconds(600));
    auto import =
        std::async(std::launch::async, [&] { return post_bundle(*import_client, bundle); });
    // The signal that the import has reached its records: their scratch file beside the database.
    const auto staging = [&] {
        for (const auto& e : fs::directory_iterator(server.data()))
            if (e.path().filename().string().starts_with("gloamwick.db-stage-")) return true;
        return false;
    };
    while (!staging() &&
           import.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    ASSERT_TRUE(staging()) << "the import ended before its records were staged";
    const Json state = json_of(server.new_client()->Get("/api/state"));
    EXPECT_EQ(import.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the state waited for the import";
    ASSERT_EQ(state["sites"].size(), 1u);
    EXPECT_EQ(state["sites"][0]["name"], "Mine");

    auto res = import.get();
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(json_of(res)["images"], RECORDS);
    EXPECT_EQ(server.db->sites()[0].name, "Imported");
    EXPECT_FALSE(staging());
}

// One export at a time: a second one while the first is held at the gate is answered 409. The
// setup-only download is named and marked as such.
TEST(BackupRoutesTest, OneExportAtATimeAndSetupOnlyDownload) {
    TestServer server;
    const fs::path archive = server.dir / "archive";
    populate(*server.db, server.panos(), archive);
    {
        std::optional<ArchiveReplace> held(std::in_place, app_archive(*server.app));
        auto first =
            std::async(std::launch::async, [&] { return server.new_client()->Get("/api/export"); });
        ASSERT_EQ(first.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        auto second = server.new_client()->Get("/api/export?frames=false");
        ASSERT_TRUE(second);
        EXPECT_EQ(second->status, 409);
        EXPECT_TRUE(json_of(second)["detail"].get<std::string>().starts_with(
            "An export is already running"));
        held.reset();
        auto res = first.get();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("X-Export-Omitted"), "0");
    }
    EXPECT_TRUE(spool_gone(server.data()));

    auto res = server.client->Get("/api/export?frames=false");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_NE(res->get_header_value("Content-Disposition").find("gloamwick-setup-only-"),
              std::string::npos);
    const fs::path zip = server.dir / "setup-only.zip";
    write_file(zip, res->body);
    EXPECT_EQ(member_names(zip),
              (std::vector<std::string>{"setup.json", "panos/panoB2.png", "panos/panoA1.jpg"}));
    EXPECT_EQ(Json::parse(member_text(zip, "setup.json"))[SETUP_ONLY_KEY], true);
    EXPECT_EQ(server.client->Get("/api/export?frames=maybe")->status, 422);
}

// An export link may carry a one-off token; the reply then names it in a cookie with the outcome,
// refusals included, so the page learns when the download has begun. A token that is no plain
// run of letters and digits is refused like any mistyped query value.
TEST(BackupRoutesTest, DownloadTokenComesBackInACookie) {
    TestServer server;
    populate(*server.db, server.panos(), server.dir / "archive");
    const auto cookie = [](const std::string& value) {
        return "gw_download=" + value + "; Path=/; SameSite=Strict; Max-Age=120";
    };
    const std::string longest(32, '7');
    struct Case {
        std::string query;
        int status;
        std::string cookie;  // empty: none
    };
    const std::vector<Case> cases = {
        {"", 200, ""},
        {"?download_token=Ab3", 200, cookie("Ab3.ok")},
        {"?frames=false&download_token=" + longest, 200, cookie(longest + ".ok")},
        // The token is fine, the rest of the request is not: the page still hears of it.
        {"?frames=maybe&download_token=x1", 422, cookie("x1.fail")},
        {"?download_token=", 422, ""},
        {"?download_token=" + longest + "8", 422, ""},
        {"?download_token=a-b", 422, ""},
        {"?download_token=a.ok", 422, ""},
        {"?download_token=a%3Bb", 422, ""},
        {"?download_token=a%0D%0ASet-Cookie:%20x=1", 422, ""},
        {"?download_token=%C3%A9t%C3%A9", 422, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto res = server.client->Get("/api/export" + c.query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        EXPECT_EQ(res->get_header_value_count("Set-Cookie"), c.cookie.empty() ? 0u : 1u);
        EXPECT_EQ(res->get_header_value("Set-Cookie"), c.cookie);
        if (c.status == 422 && c.cookie.empty()) {
            EXPECT_EQ(json_of(res)["detail"][0]["loc"], Json::array({"query", "download_token"}))
                << res->body;
        }
        EXPECT_TRUE(spool_gone(server.data()));
    }

    // A second export while one is running is refused, and says so in its own cookie; the first
    // one's cookie comes when its spool is written.
    {
        std::optional<ArchiveReplace> held(std::in_place, app_archive(*server.app));
        auto first = std::async(std::launch::async, [&] {
            return server.new_client()->Get("/api/export?download_token=first");
        });
        ASSERT_EQ(first.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        auto second = server.new_client()->Get("/api/export?download_token=second");
        ASSERT_TRUE(second);
        EXPECT_EQ(second->status, 409);
        EXPECT_EQ(second->get_header_value("Set-Cookie"), cookie("second.fail"));
        held.reset();
        auto res = first.get();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Set-Cookie"), cookie("first.ok"));
    }
    EXPECT_TRUE(spool_gone(server.data()));

    // A file stands where the data folder was, so the export cannot be written: 500, and the
    // cookie says so.
    const fs::path moved = server.dir / "data-moved";
    fs::rename(server.data(), moved);
    write_file(server.data(), "in the way");
    auto failed = server.client->Get("/api/export?download_token=third");
    fs::remove(server.data());
    fs::rename(moved, server.data());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_TRUE(json_of(failed)["detail"].get<std::string>().starts_with("Export failed: "))
        << failed->body;
    EXPECT_EQ(failed->get_header_value("Set-Cookie"), cookie("third.fail"));
}

// An export whose client has gone stops while its archive is being written: the spool goes and
// the next export is accepted at once. The frames are large sparse files, whose full export
// would take far longer than the waits below; the archive gate holds the export back until
// its client has closed the connection.
TEST(BackupRoutesTest, ExportStopsWhenItsClientGoes) {
    TestServer server;
    const fs::path archive = server.dir / "archive";
    server.db->set_setting("image_dir", archive.string());
    fs::create_directories(archive / "Big");
    for (int i = 0; i < 16; ++i) {
        const std::string rel = "Big/f" + std::to_string(i) + ".fits";
        std::ofstream(archive / rel).put('S');
        fs::resize_file(archive / rel, 512ull << 20);
        server.db->add_image(Json{{"file", rel},
                                  {"orig_name", "f.fits"},
                                  {"object_name", "Big"},
                                  {"ingested_at", "2024-03-02T08:15:00"}});
    }
    const auto busy = [&] {
        const auto res = server.client->Get("/api/export?frames=false");
        return res ? res->status : 0;
    };
    // Each probe is an export of its own, so its answer is taken once: a second probe right
    // after a 200 may meet the slot that the first one's reply has not yet released.
    const auto within = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    {
        std::optional<ArchiveReplace> held(std::in_place, app_archive(*server.app));
        // Two exports at once: whichever takes the slot first waits at the gate, the other is
        // refused. Both clients then go, the waiting one's included.
        auto first = std::make_unique<RawClient>(server.port);
        auto second = std::make_unique<RawClient>(server.port);
        const std::string request = "GET /api/export HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_TRUE(first->send(request));
        ASSERT_TRUE(second->send(request));
        RawClient* refused = nullptr;
        ASSERT_TRUE(within([&] {
            for (RawClient* client : {first.get(), second.get()})
                if (client->readable(0)) refused = client;
            return refused != nullptr;
        }));
        EXPECT_EQ(raw_status(refused->receive(2000, "\r\n\r\n")), 409);
        first.reset();
        second.reset();
    }
    EXPECT_TRUE(within([&] { return busy() == 200; }));
    EXPECT_TRUE(spool_gone(server.data()));
}

}  // namespace
}  // namespace gw::test
