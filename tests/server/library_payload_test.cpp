// The library listing and its exports are written straight from the stored rows; these tests
// hold them byte for byte to golden files (tests/fixtures/library/payload/), written from the
// replies while they were still compared with a grouping over JSON records and the JSON writer.
// After a deliberate change of the payload, GW_UPDATE_GOLDEN=1 writes the files anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "common/numfmt.h"
#include "support/pinned_zone.h"
#include "support/test_server.h"

namespace gw {
namespace {

using test::PinnedZone;

void expect_golden(const std::string& name, const std::string& body) {
    const std::string rel = "library/payload/" + name;
    if (std::getenv("GW_UPDATE_GOLDEN")) {
        std::ofstream(std::filesystem::path(GW_FIXTURES_DIR) / rel, std::ios::binary) << body;
        return;
    }
    EXPECT_TRUE(body == test::read_fixture(rel)) << rel << " differs; the reply:\n" << body;
}

// The n-th frame of a test.
Json frame(int n, const std::string& name, const Json& object_id, const Json& date,
           const Json& exposure, const Json& filter, const Json& type) {
    return Json{{"file", name + "/s/lights/f" + std::to_string(n) + ".fits"},
                {"orig_name", "f" + std::to_string(n) + ".fits"},
                {"object_id", object_id},
                {"object_name", name},
                {"ra_hours", n % 3 ? Json(0.712 + n * 1e-3) : Json(nullptr)},
                {"dec_deg", n % 4 ? Json(-5.25) : Json(nullptr)},
                {"exposure", exposure},
                {"date_obs", date},
                {"filter", filter},
                {"telescope", n % 2 ? Json("RedCat 51, \"fast\"") : Json(nullptr)},
                {"imagetyp", type},
                {"ingested_at", "2024-03-02T08:15:00"}};
}

class LibraryPayload : public ::testing::Test {
  protected:
    LibraryPayload() { server.db->set_setting("image_dir", "/archive/\xC3\x96rebro \"x\""); }

    // The listing, the JSON export and the CSV export, each as its golden file `<name>.*`.
    void expect_golden_payload(const std::string& name) {
        auto listing = server.client->Get("/api/library");
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->status, 200);
        EXPECT_EQ(listing->get_header_value("Content-Type"), "application/json");
        expect_golden(name + ".listing.json", listing->body);
        expect_golden_exports(name);
    }
    void expect_golden_exports(const std::string& name) {
        auto json = server.client->Get("/api/library/export?format=json");
        ASSERT_TRUE(json);
        EXPECT_EQ(json->status, 200);
        expect_golden(name + ".export.json", json->body);
        auto csv = server.client->Get("/api/library/export?format=csv");
        ASSERT_TRUE(csv);
        EXPECT_EQ(csv->status, 200);
        expect_golden(name + ".export.csv", csv->body);
    }
    Json frame(const std::string& name, const Json& object_id, const Json& date,
               const Json& exposure, const Json& filter, const Json& type) {
        return gw::frame(++frames, name, object_id, date, exposure, filter, type);
    }

    int frames = 0;
    PinnedZone zone{"Europe/Berlin"};
    test::TestServer server;
};

TEST_F(LibraryPayload, VariedRecords) {
    Database& db = *server.db;
    const std::string custom = db.add_custom(Json{{"id", "u_0123456789abcde"},
                                                  {"primary_name", "My \xE2\x98\x85 Target"},
                                                  {"otype", "nebula"},
                                                  {"ra_hours", 1.5},
                                                  {"dec_deg", 20.0}});
    const Json none = nullptr;
    // Resolved frames: sessions across midnight, a gap of exactly 12 hours, equal times, an
    // unreadable date, reals that show their binary form.
    db.add_image(frame("Andromeda Galaxy", "m31", "2024-03-01T22:00:00", 0.1, "Ha", "light"));
    db.add_image(frame("Andromeda Galaxy", "m31", "2024-03-02T03:30:00", 0.2, "Ha", "light"));
    db.add_image(frame("Andromeda Galaxy", "m31", "2024-03-02T15:30:00", 300, "OIII", "dark"));
    db.add_image(frame("Andromeda Galaxy", "m31", "2024-03-02T15:30:00", 1e15 + 0.5, "", none));
    db.add_image(frame("Andromeda Galaxy", "m31", "2024-13-01T00:00:00", -0.0, none, ""));
    db.add_image(frame("Andromeda Galaxy", "m31", none, 1e-7, "Ha", "flat"));
    // Daylight saving starts at 02:00 on 2024-03-31 in Berlin: a clock reading that never was.
    db.add_image(frame("Andromeda Galaxy", "m31", "2024-03-31T02:30:00", none, "Ha", "light"));
    db.add_image(frame("Mine", custom, "2024-05-01T23:00:00", 60.0, "L", "light"));
    // Unresolved names that differ in case and blanks, non-ASCII and characters JSON escapes.
    db.add_image(frame("my target", none, "2024-04-01T21:00:00", 10.0, "H\xCE\xB1", "light"));
    db.add_image(frame("My  Target", "", "2024-04-02T08:59:59", 20.0, "H\xCE\xB1", "dark"));
    db.add_image(frame("Ga\xF0\x9F\x8C\x8Cxy\ttab", none, none, none, "q\"uote\\", "bias"));
    db.add_image(frame("\xC3\x96lberg", none, "2024-04-01T21:00:00", 5.0, "\x7F", "light"));
    db.add_image(frame("", none, "2024-04-01", 5.0, "Line\nbreak, comma", "light"));
    // An object the catalogue no longer holds, and many filters in one group.
    for (int i = 0; i < 40; ++i)
        db.add_image(frame("Lost One", "gone",
                           "2024-06-0" + std::to_string(1 + i % 9) + "T22:00:00", i * 0.1,
                           "F" + std::to_string(i % 20), i % 2 ? "light" : "dark"));
    // Values of other types and bytes that are not UTF-8, as an imported bundle might hold.
    db.execute(
        "INSERT INTO images (file, orig_name, object_id, object_name, otype, ra_hours, exposure,"
        " date_obs, filter, imagetyp, ingested_at) VALUES"
        " ('x/a.fit', 'a.fit', NULL, ?, 'galaxy', 'n/a', 'long', 20240301, 7, 3, 'now'),"
        " ('x/b.fit', 'b.fit', 42, 'x', 1, 12, 30, 1709330400.5, X'4861ff', 'light', 'now')",
        {std::string("Bad \xFF\xFE name")});
    expect_golden_payload("varied");

    // A column added by a later release travels with every record, in table order.
    db.execute("ALTER TABLE images ADD COLUMN extra TEXT");
    db.execute("UPDATE images SET extra = 'e' || id WHERE id % 2 = 0");
    expect_golden_payload("varied_extra_column");
}

TEST_F(LibraryPayload, EmptyLibraryAndNumbersJsonCannotHold) {
    expect_golden_payload("empty");

    Database& db = *server.db;
    db.add_image(frame("Blob", nullptr, "2024-03-01T22:00:00",
                       std::numeric_limits<double>::infinity(), "Ha", "light"));
    // The reply refuses it as the JSON writer does; the download writes null.
    auto listing = server.client->Get("/api/library");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 500);
    expect_golden_exports("infinite_exposure");
}

// Records stored before exposures were bounded: two near the largest double would make every
// total infinite and the listing fail; they count nothing, and the rest still adds up.
TEST_F(LibraryPayload, ExposuresBeyondTheBoundCountNothing) {
    Database& db = *server.db;
    for (const double huge : {1.7e308, 1.7e308, 1e7 + 1})
        db.add_image(frame("Huge", nullptr, "2024-03-01T22:00:00", huge, "Ha", "light"));
    db.add_image(frame("Huge", nullptr, "2024-03-01T22:05:00", 60.0, "Ha", "light"));
    expect_golden_payload("huge_exposures");
    auto listing = server.client->Get("/api/library");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->status, 200);
    const Json body = test::json_of(listing);
    EXPECT_EQ(body["total_exposure"], 60.0);
    EXPECT_EQ(body["objects"][0]["total_exposure"], 60.0);
    EXPECT_EQ(body["objects"][0]["sessions"][0]["exposure"], 60.0);
}

}  // namespace
}  // namespace gw
