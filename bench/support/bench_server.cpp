/*
 * Sets up and tears down the benchmark server and its data. The constructor makes a unique
 * temporary base folder, points the program's base-directory override at it and opens a database
 * there; start() then builds the application from the environment configuration with prefetch and
 * hash_pass turned off, serves it on a free loopback port and polls GET /api/state until it
 * answers. The destructor stops the server and releases the application and database before
 * clearing the override and deleting the folder. add_library_records fills the images table inside
 * one transaction, and get_loop issues GETs over a single keep-alive connection.
 */
#include "support/bench_server.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

#include "shell/paths.h"
#include "support/free_port.h"
#include "support/http_client.h"

namespace gw::bench {

BenchServer::BenchServer(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the unique name into the string's own buffer.
    base = ::mkdtemp(tmpl.data());
    // The override is set before make_app_dirs, data_dir and default_archive_dir are called, so
    // all of them resolve inside the temporary folder.
    set_base_dir_override(base);
    make_app_dirs();
    db = std::make_unique<Database>(DatabasePaths{data_dir() / "gloamwick.db",
                                                  resource_dir() / "app" / "data" / "openned.csv",
                                                  default_archive_dir()});
}

BenchServer::~BenchServer() {
    // The application is stopped before the database it was built on is released.
    if (app) stop_server(*app, 10.0);
    app.reset();
    db.reset();
    set_base_dir_override(std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
}

void BenchServer::start() {
    AppConfig config = app_config_from_env();
    config.prefetch = false;
    config.hash_pass = false;
    app = create_app(*db, std::move(config));
    port = test::free_loopback_port();
    start_server(*app, "127.0.0.1", port);
    test::HttpClient cli("127.0.0.1", port);
    // Up to 100 attempts 20 ms apart (about 2 s); returns afterwards whether or not one succeeded.
    for (int i = 0; i < 100 && !cli.Get("/api/state"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

namespace {

std::string two(int n) {
    // Two-digit zero padding: 7 gives "07".
    return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

void add_library_records(Database& db, int records) {
    constexpr int OBJECTS = 2000;
    const Json catalogue = db.all_objects(true);
    Database::Transaction tx(db);
    for (int i = 0; i < records; ++i) {
        // Records cycle through 2000 objects; each fifth one (object % 5 == 0) gets a null
        // object_id and the name "Target N".
        const int object = i % OBJECTS;
        const bool resolved = object % 5 != 0;
        const Json& row = catalogue[object % catalogue.size()];
        const std::string name =
            resolved ? row["primary_name"].get<std::string>() : "Target " + std::to_string(object);
        // 2000 consecutive records share one night: i = 27000 gives night 13, month 2 and day 14,
        // so "2024-02-14".
        const int night = i / OBJECTS;
        const std::string day = "2024-" + two(1 + night % 12) + "-" + two(1 + night % 28);
        db.add_image(
            Json{{"file", name + "/" + day + "_2130/lights/f" + std::to_string(i) + ".fits"},
                 {"orig_name", "f" + std::to_string(i) + ".fits"},
                 {"object_id", resolved ? row["id"] : Json(nullptr)},
                 {"object_name", name},
                 {"ra_hours", 5.5},
                 {"dec_deg", -5.25},
                 {"exposure", 300.0},
                 {"date_obs", day + "T21:" + two(i % 60) + ":00"},
                 {"filter", i % 3 ? "Ha" : "OIII"},
                 {"telescope", "RedCat 51"},
                 {"imagetyp", i % 7 ? "light" : "dark"},
                 {"ingested_at", "2024-03-02T08:15:00"}});
        // The side row an upload writes: digest, header facts, and now and then a rejection.
        const long long id = db.last_insert_id();
        // The digest text is i as 32 hex digits, so it differs for every record.
        db.set_content_hash(id, ContentHash{1051200, fmt::format("{:032x}", i)});
        HeaderFacts facts;
        facts.gain = 120;
        facts.offset = 30;
        facts.set_temp = -10;
        facts.width = 6248;
        facts.height = 4176;
        db.set_header_facts(id, facts);
        // Every 50th record (i = 0, 50, 100, …) is marked rejected.
        if (i % 50 == 0) db.set_rejected({id}, true);
    }
    tx.commit();
}

// Returns the body size of the last successful reply, or 0 when none succeeded; a failure ends the
// loop at once.
std::size_t get_loop(benchmark::State& state, int port, const std::string& path) {
    test::HttpClient cli("127.0.0.1", port);
    cli.set_keep_alive(true);
    cli.set_read_timeout(std::chrono::seconds(60));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto res = cli.Get(path);
        if (!res || res->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        bytes = res->body.size();
        benchmark::DoNotOptimize(bytes);
    }
    return bytes;
}

}  // namespace gw::bench
