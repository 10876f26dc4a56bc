#include <gtest/gtest.h>

#include "backup/backup.h"
#include "support/test_server.h"

namespace gw::test {
namespace {

// A restored bundle's members go into the tables as they are, and SQLite keeps what its column
// cannot read as a number: text in a REAL column, a real or text in an INTEGER one, a text form
// of a number in a TEXT one. The replies and the export show each value as it is stored.
class RestoredSetupValuesTest : public ::testing::Test {
  protected:
    TestServer srv;
    HttpClient& cli = *srv.client;

    void SetUp() override {
        srv.db->import_bundle(Json{{"active_site_id", 4}}, Json::parse(R"([
            {"id": 3, "name": 42, "lat": "north", "lon": 8, "elev": 12.5, "timezone": 7,
             "pano_id": "p"},
            {"id": 4, "name": "Hill", "lat": "48.5", "lon": true, "elev": "high"},
            {"id": 5, "name": "Deep", "lat": 10, "lon": 20.25, "elev": 300.0, "timezone": null}])"),
                              Json::parse(R"([
            {"id": 2, "name": 5, "focal_mm": "long", "sensor_w": "23.5", "sensor_h": 15,
             "fov_w": false, "fov_h": 1.5, "pixel_um": 4}])"),
                              Json::parse(R"([
            {"id": "p", "name": 9, "file": "p.jpg", "az_offset": "east", "alt_bottom": "5",
             "alt_top": true, "strokes": {"a": [1, 2.5]}, "profile": "flat", "profile_top": null,
             "active": "yes", "paint_mode": 3, "fov": "wide"},
            {"id": "q", "name": "Plain", "file": "q.png", "paint_mode": ""}])"));
    }

    std::string body(const std::string& path) {
        auto res = cli.Get(path);
        EXPECT_EQ(res->status, 200) << path;
        return res->body;
    }
};

const char* const SITES =
    R"([{"id":3,"name":"42","lat":"north","lon":8.0,"elev":12.5,"timezone":"7","pano_id":"p"},)"
    R"({"id":4,"name":"Hill","lat":48.5,"lon":1.0,"elev":"high","timezone":null,"pano_id":"p"},)"
    R"({"id":5,"name":"Deep","lat":10.0,"lon":20.25,"elev":300,"timezone":null,"pano_id":"p"}])";

const char* const RIGS =
    R"([{"id":2,"name":"5","focal_mm":"long","sensor_w":23.5,"sensor_h":15.0,"fov_w":0.0,)"
    R"("fov_h":1.5,"pixel_um":4.0}])";

const char* const PANORAMAS =
    R"([{"id":"q","name":"Plain","file":"q.png","az_offset":0.0,"alt_bottom":0.0,"alt_top":45.0,)"
    R"("strokes":[],"profile":[],"profile_top":[],"active":0,"paint_mode":"","fov":360.0},)"
    R"({"id":"p","name":"9","file":"p.jpg","az_offset":"east","alt_bottom":5.0,"alt_top":1.0,)"
    R"("strokes":{"a":[1,2.5]},"profile":"flat","profile_top":null,"active":1,"paint_mode":"3",)"
    R"("fov":"wide"}])";

TEST_F(RestoredSetupValuesTest, RepliesAndExportShowTheStoredValues) {
    EXPECT_EQ(body("/api/sites"), SITES);
    EXPECT_EQ(body("/api/panoramas"), PANORAMAS);
    const Json state = Json::parse(body("/api/state"));
    EXPECT_EQ(dump_compact(state["sites"]), SITES);
    EXPECT_EQ(dump_compact(state["rigs"]), RIGS);
    EXPECT_EQ(dump_compact(state["panoramas"]),
              R"([{"id":"q","name":"Plain","active":false,"az_offset":0.0,"alt_bottom":0.0,)"
              R"("alt_top":45.0,"fov":360.0,"paint_mode":"obstacle"},)"
              R"({"id":"p","name":"9","active":true,"az_offset":"east","alt_bottom":5.0,)"
              R"("alt_top":1.0,"fov":"wide","paint_mode":"3"}])");

    const Json doc = build_setup_document(*srv.db, false);
    EXPECT_EQ(dump_compact(doc["sites"]), SITES);
    EXPECT_EQ(dump_compact(doc["rigs"]), RIGS);
    EXPECT_EQ(dump_compact(doc["panoramas"]), PANORAMAS);
}

// The night payload echoes the stored elevation; a latitude that is no number fails the
// computation, as it always has.
TEST_F(RestoredSetupValuesTest, NightEchoesTheElevationAndRefusesATextLatitude) {
    const std::string q = "/api/night?date=2024-01-15&tz_offset_min=60&pano=q&site=";
    const Json night = Json::parse(body(q + "4"));
    EXPECT_EQ(dump_compact(night["site"]), R"({"lat":48.5,"lon":1.0,"elev":"high"})");
    EXPECT_EQ(dump_compact(Json::parse(body(q + "5"))["site"]),
              R"({"lat":10.0,"lon":20.25,"elev":300})");
    auto res = cli.Get(q + "3");
    EXPECT_EQ(res->status, 500);
    EXPECT_TRUE(json_of(res)["detail"].get<std::string>().starts_with("Computation failed: "));
}

}  // namespace
}  // namespace gw::test
