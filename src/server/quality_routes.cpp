// What the stars of the archive's light frames measured.
#include <cmath>

#include "common/http_error.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace {

constexpr double ARCSEC_PER_RADIAN_MM_UM = 206.265;  // arcseconds per pixel = this * um / mm

Json opt(const std::optional<double>& v, int decimals) {
    if (!v) return nullptr;
    const double scale = std::pow(10.0, decimals);
    return std::round(*v * scale) / scale;
}

// Arcseconds per pixel of the active rig, when it has a pixel size; a binned frame's pixels are
// that many sensor pixels wide.
std::optional<double> pixel_scale(Database& db, std::optional<long long> binning) {
    const Json active = db.setting("active_rig_id");
    for (const auto& rig : db.rigs()) {
        if (Json(rig.id) != active) continue;
        const Json& mm = rig.focal_mm;
        if (!rig.pixel_um || !mm.is_number() || !(mm.get<double>() > 0.0)) return std::nullopt;
        const long long bin = binning && *binning > 0 && *binning <= 16 ? *binning : 1;
        return ARCSEC_PER_RADIAN_MM_UM * *rig.pixel_um / mm.get<double>() * bin;
    }
    return std::nullopt;
}

// GET /api/images/{id}/quality: null members while the frame waits to be measured.
Json api_image_quality(Database& db, const Request& req) {
    Checker check(req);
    const auto img_id = check.path_int(1, "img_id");
    check.check();
    if (!db.image(*img_id)) throw HttpError(404, "image not found");
    const auto q = db.frame_quality(*img_id);
    const auto scale = pixel_scale(db, db.image_binning(*img_id));
    const bool measured = q && q->status != quality_status::SKIPPED;
    Json out{{"id", *img_id}, {"status", q ? Json(q->status) : Json("pending")}};
    out["stars"] = measured ? Json(q->stars) : Json();
    out["hfr_px"] = measured ? opt(q->hfr_px, 2) : Json();
    out["fwhm_px"] = measured ? opt(q->fwhm_px, 2) : Json();
    out["fwhm_arcsec"] = measured && q->fwhm_px && scale ? opt(*q->fwhm_px * *scale, 2) : Json();
    out["pixel_scale_arcsec"] = opt(scale, 3);
    out["background"] = measured ? opt(q->background, 1) : Json();
    out["background_rms"] = measured ? opt(q->background_rms, 2) : Json();
    return out;
}

// GET /api/library/quality: every measured light frame as [id, status, stars, hfr, fwhm,
// background], compact for the library's sorting and charts.
Json api_library_quality(Database& db) {
    Json frames = Json::array();
    for (const auto& [id, q] : db.frame_qualities())
        frames.push_back(Json::array(
            {id, q.status, q.stars, opt(q.hfr_px, 2), opt(q.fwhm_px, 2), opt(q.background, 1)}));
    return Json{{"columns", {"id", "status", "stars", "hfr_px", "fwhm_px", "background"}},
                {"frames", std::move(frames)},
                {"pixel_scale_arcsec", opt(pixel_scale(db, std::nullopt), 3)},
                {"pending", db.count_images_missing_quality()}};
}

}  // namespace

void register_quality_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    Database* d = &db;
    router.get("/api/images/([^/]+)/quality",
               [d](const Request& req) { return api_image_quality(*d, req); });
    router.get("/api/library/quality", [d](const Request&) { return api_library_quality(*d); });
}

}  // namespace gw
