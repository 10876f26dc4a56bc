// The library listing is built once and shared: these tests hold it to the library as it is at
// the moment of each request, however the rows changed and however many listings run at once.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "archive/imglib.h"
#include "archive/imglib_payload.h"
#include "common/numfmt.h"
#include "server/library_listing.h"
#include "support/test_server.h"

namespace gw {
namespace {

Json frame(const std::string& name, const Json& object_id, int n) {
    return Json{{"file", name + "/s/lights/f" + std::to_string(n) + ".fits"},
                {"orig_name", "f" + std::to_string(n) + ".fits"},
                {"object_id", object_id},
                {"object_name", name},
                {"exposure", 30.0 + n},
                {"date_obs", "2024-03-01T22:" + std::to_string(10 + n % 50) + ":00"},
                {"filter", n % 2 ? "Ha" : "OIII"},
                {"imagetyp", "light"},
                {"ingested_at", "2024-03-02T08:15:00"}};
}

// The payload as written straight from the rows read now, without any sharing.
std::string fresh_payload(Database& db) {
    return library_payload_text(db.image_table(), *catalog_resolver(db), db.image_dir(),
                                PayloadStyle::reply);
}

std::vector<std::string> rows_of(const ImageTable& table) {
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < table.rows(); ++r) {
        Json row = Json::array();
        for (std::size_t c = 0; c < table.width(); ++c) row.push_back(table.value(table.at(r, c)));
        rows.push_back(row.dump());
    }
    return rows;
}

// Read in steps of every size, the records come out whole and in id order, also where ids have
// gaps or are negative (an imported setup keeps its ids).
TEST(LibrarySnapshot, SteppedReadingGivesEveryRecordOnce) {
    test::TestServer server;
    Database& db = *server.db;
    for (const std::size_t step : {1u, 3u, 1000u}) {
        const LibrarySnapshot empty = read_library_snapshot(db, step);
        EXPECT_EQ(empty.images.rows(), 0u);
        EXPECT_EQ(empty.images.columns, db.image_table().columns);
    }
    for (int i = 0; i < 7; ++i) db.add_image(frame("Blob", nullptr, i));
    db.execute("DELETE FROM images WHERE id IN (2, 5)");
    db.execute("UPDATE images SET id = -id WHERE id = 3");
    db.execute("UPDATE images SET id = 0 WHERE id = 4");
    const std::vector<std::string> whole = rows_of(db.image_table());
    ASSERT_EQ(whole.size(), 5u);
    for (const std::size_t step : {1u, 2u, 3u, 5u, 6u, 1000u}) {
        const LibrarySnapshot snapshot = read_library_snapshot(db, step);
        EXPECT_EQ(rows_of(snapshot.images), whole) << "step " << step;
        EXPECT_EQ(snapshot.changes, db.change_count());
    }
}

class LibraryListingRoutes : public ::testing::Test {
  protected:
    LibraryListingRoutes() { server.db->set_setting("image_dir", "/archive/one"); }

    std::string listing() {
        auto res = server.client->Get("/api/library");
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, 200) << res->body;
        return res->body;
    }

    test::TestServer server;
};

// The summary holds for each catalogue object what its group in the listing holds: the frames,
// the exposure by frame type, and the light exposure by filter of the frames not rejected.
TEST_F(LibraryListingRoutes, TheSummaryCountsEachObjectAsTheListingDoes) {
    Database& db = *server.db;
    std::vector<long long> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(db.add_image(frame("M31", "m31", i)));
    Json dark = frame("M31", "m31", 7);
    dark["imagetyp"] = "dark";
    db.add_image(dark);
    Json unfiltered = frame("M31", "m31", 8);
    unfiltered["filter"] = nullptr;
    unfiltered["imagetyp"] = nullptr;  // no type counts as a light
    db.add_image(unfiltered);
    Json only_rejected = frame("M42", "m42", 9);
    only_rejected["filter"] = "L";
    const long long rejected = db.add_image(only_rejected);
    db.add_image(frame("M42", "m42", 10));
    db.add_image(frame("Blob", nullptr, 11));  // filed under no catalogue object
    db.set_rejected({ids[0], rejected}, true);

    const Json lib = Json::parse(listing());
    Json expected = Json::object();
    for (const auto& g : lib["objects"]) {
        if (g["object_id"].is_null()) continue;
        Json lights = Json::object();
        for (const auto& img : g["images"]) {
            const std::string type = img["imagetyp"].is_string() && !img["imagetyp"].empty()
                                         ? img["imagetyp"].get<std::string>()
                                         : "light";
            if (type != "light" || img.value("rejected", false)) continue;
            const std::string filter = img["filter"].is_string() && !img["filter"].empty()
                                           ? img["filter"].get<std::string>()
                                           : "?";
            lights[filter] = lights.value(filter, 0.0) + img["exposure"].get<double>();
        }
        for (auto& [filter, exposure] : lights.items()) exposure = round_to(exposure, 1);
        expected[g["object_id"].get<std::string>()] =
            Json{{"n_images", g["n_images"]}, {"types", g["types"]}, {"light_filters", lights}};
    }
    auto res = server.client->Get("/api/library/summary");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const Json summary = Json::parse(res->body);
    EXPECT_EQ(summary["objects"], expected);
    // Spelled out once, so that the oracle above cannot agree with a wrong listing.
    EXPECT_EQ(summary["objects"]["m31"]["n_images"], 8);
    EXPECT_EQ(summary["objects"]["m31"]["light_filters"],
              (Json{{"Ha", 31.0 + 33.0 + 35.0}, {"OIII", 32.0 + 34.0}, {"?", 38.0}}));
    EXPECT_EQ(summary["objects"]["m42"]["light_filters"], (Json{{"OIII", 40.0}}));
    EXPECT_FALSE(summary["objects"].contains("Blob"));

    // Kept between requests, and read again once a row changes.
    const auto summary_now = [&] {
        return Json::parse(server.client->Get("/api/library/summary")->body);
    };
    EXPECT_EQ(summary_now(), summary);
    db.set_rejected({ids[1]}, true);
    EXPECT_EQ(summary_now()["objects"]["m31"]["light_filters"],
              (Json{{"OIII", 32.0 + 34.0}, {"Ha", 33.0 + 35.0}, {"?", 38.0}}));
    db.add_image(frame("M42", "m42", 12));
    EXPECT_EQ(summary_now()["objects"]["m42"]["n_images"], 3);
}

// Every kind of write the payload depends on is seen by the next listing; a listing with
// nothing changed in between gives the same bytes again.
TEST_F(LibraryListingRoutes, EveryChangeShowsInTheNextListing) {
    Database& db = *server.db;
    db.add_image(frame("Blob", nullptr, 1));
    db.add_image(frame("Mine", "u_00000000000001", 2));
    std::string custom;
    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"a new record", [&] { db.add_image(frame("Blob", nullptr, 3)); }},
        {"a renamed object", [&] { db.rename_images("Blob", "Blobby", "nebula", "Blobby"); }},
        {"another archive folder", [&] { db.set_setting("image_dir", "/archive/two"); }},
        {"a custom target the records name",
         [&] {
             db.execute("UPDATE images SET object_id = ? WHERE object_name = 'Mine'",
                        {db.add_custom(Json{{"id", "u_0123456789abcde"},
                                            {"primary_name", "My Target"},
                                            {"otype", "galaxy"},
                                            {"ra_hours", 1.0},
                                            {"dec_deg", 2.0}})});
         }},
        {"that custom target removed",
         [&] { db.delete_custom(db.customs()[0]["id"].get<std::string>()); }},
        {"a write through another connection",
         [&] {
             sqlite3* other = nullptr;
             ASSERT_EQ(sqlite3_open(db.path().string().c_str(), &other), SQLITE_OK);
             sqlite3_busy_timeout(other, 5000);
             EXPECT_EQ(
                 sqlite3_exec(other, "UPDATE images SET exposure = 1.5", nullptr, nullptr, nullptr),
                 SQLITE_OK);
             sqlite3_close(other);
         }},
        {"every record removed", [&] { db.execute("DELETE FROM images"); }},
    };
    std::string before = listing();
    EXPECT_EQ(before, fresh_payload(db));
    for (const auto& [what, change] : changes) {
        change();
        const std::string after = listing();
        EXPECT_NE(after, before) << what;
        EXPECT_EQ(after, fresh_payload(db)) << what;
        EXPECT_EQ(listing(), after) << what;
        before = after;
    }

    // HEAD gives the length of the shared body without the body.
    auto head = server.client->Head("/api/library");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(before.size()));
    EXPECT_TRUE(head->body.empty());
}

// The library screen's form adds each session's frames and nothing else; each form is kept on
// its own and follows every change.
TEST_F(LibraryListingRoutes, SessionFramesOnlyWhenAskedFor) {
    Database& db = *server.db;
    db.add_image(frame("Blob", nullptr, 3));
    db.add_image(frame("Blob", nullptr, 1));
    const auto with_frames = [&] {
        auto res = server.client->Get("/api/library?session_frames=true");
        EXPECT_TRUE(res);
        return res ? Json::parse(res->body) : Json();
    };
    const auto without_frames = [](Json lib) {
        for (auto& g : lib["objects"])
            for (auto& s : g["sessions"]) s.erase("frames");
        return lib;
    };
    for (int round = 0; round < 2; ++round) {
        const std::string plain = listing();
        EXPECT_EQ(plain, fresh_payload(db));
        const Json lib = with_frames();
        EXPECT_EQ(lib["objects"][0]["sessions"][0]["frames"],
                  round == 0 ? Json::array({1, 0}) : Json::array({1, 0, 2}));
        EXPECT_EQ(without_frames(lib), Json::parse(plain));
        EXPECT_EQ(plain.find("\"frames\""), std::string::npos);
        db.add_image(frame("Blob", nullptr, 5));
    }
    auto res = server.client->Get("/api/library?session_frames=maybe");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status / 100, 4) << res->body;
}

// Listings running all the time beside a writer: a listing asked for after a write always
// holds it (a build that started before the write is not joined), and no listing ever goes
// back in time.
TEST_F(LibraryListingRoutes, ListingsBesideWritesNeverMissAnEarlierWrite) {
    Database& db = *server.db;
    {
        Database::Transaction tx(db);
        for (int i = 0; i < 300; ++i)
            db.add_image(frame("Obj" + std::to_string(i % 40), nullptr, i));
        tx.commit();
    }
    std::atomic<bool> stop{false};
    std::vector<std::future<std::string>> readers;
    for (int r = 0; r < 4; ++r)
        readers.push_back(std::async(std::launch::async, [&] {
            auto client = server.new_client();
            long long last = 0;
            while (!stop) {
                auto res = client->Get("/api/library");
                if (!res || res->status != 200) return std::string("a listing failed");
                const long long total = Json::parse(res->body)["total_images"].get<long long>();
                if (total < last) return "went back from " + std::to_string(last);
                last = total;
            }
            return std::string();
        }));
    for (int i = 0; i < 25; ++i) {
        db.add_image(frame("Late", nullptr, 1000 + i));
        auto res = server.client->Get("/api/library");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(Json::parse(res->body)["total_images"], 301 + i);
    }
    stop = true;
    for (auto& reader : readers) EXPECT_EQ(reader.get(), "");
    EXPECT_EQ(listing(), fresh_payload(db));
}

// A build that fails fails every listing that joined it, and is not kept: once the record that
// broke it has gone, the next listing succeeds.
TEST_F(LibraryListingRoutes, AFailedBuildIsNotKept) {
    Database& db = *server.db;
    Json broken = frame("Blob", nullptr, 1);
    broken["exposure"] = std::numeric_limits<double>::infinity();
    const long long id = db.add_image(broken);
    {
        Database::Transaction tx(db);
        for (int i = 0; i < 2000; ++i) db.add_image(frame("Blob", nullptr, i));
        tx.commit();
    }
    std::vector<std::future<int>> listings;
    for (int i = 0; i < 6; ++i)
        listings.push_back(std::async(std::launch::async, [&] {
            auto res = server.new_client()->Get("/api/library");
            return res ? res->status : -1;
        }));
    for (auto& status : listings) EXPECT_EQ(status.get(), 500);
    db.execute("DELETE FROM images WHERE id = ?", {id});
    EXPECT_EQ(listing(), fresh_payload(db));
}

}  // namespace
}  // namespace gw
