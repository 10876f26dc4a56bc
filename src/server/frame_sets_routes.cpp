// Sets of frames the library shows beside its tree: the frames stored twice and the calibration
// frames grouped by what they can calibrate.
#include "archive/calibration.h"
#include "archive/duplicates.h"
#include "common/json_values.h"
#include "server/routes.h"
#include "store/database.h"

namespace gw {

namespace {

// GET /api/library/duplicates: sets of records whose files hold the same bytes.
Json api_library_duplicates(Database& db) {
    Json sets = Json::array();
    for (const auto& set : duplicates_on_disk(db)) {
        Json frames = Json::array();
        for (const auto& f : set.frames)
            frames.push_back({{"id", f.id},
                              {"file", f.file},
                              {"object_name", f.object_name},
                              {"imagetyp", opt_json(f.imagetyp)},
                              {"date_obs", opt_json(f.date_obs)}});
        sets.push_back(
            {{"size", set.content.size}, {"hash", set.content.digest}, {"frames", frames}});
    }
    return Json{{"sets", std::move(sets)}, {"pending", db.count_images_without_hash()}};
}

// GET /api/library/calibration: the calibration frames in groups of interchangeable frames.
Json api_library_calibration(Database& db) {
    Json groups = Json::array();
    for (const auto& g : group_calibration(db.calibration_frames()))
        groups.push_back({{"type", g.type},
                          {"exposure", opt_json(g.exposure)},
                          {"filter", opt_json(g.filter)},
                          {"gain", opt_json(g.gain)},
                          {"offset", opt_json(g.offset)},
                          {"temperature", opt_json(g.temperature)},
                          {"xbin", opt_json(g.xbin)},
                          {"ybin", opt_json(g.ybin)},
                          {"night", opt_json(g.night)},
                          {"frames", g.ids.size()},
                          {"bytes", g.bytes},
                          {"ids", g.ids}});
    return Json{{"groups", std::move(groups)}, {"pending", db.count_images_missing_facts()}};
}

}  // namespace

void register_frame_sets_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    Database* d = &db;
    router.get("/api/library/duplicates",
               [d](const Request&) { return api_library_duplicates(*d); });
    router.get("/api/library/calibration",
               [d](const Request&) { return api_library_calibration(*d); });
}

}  // namespace gw
