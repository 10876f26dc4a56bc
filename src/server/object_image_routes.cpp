#include <algorithm>
#include <string>

#include "common/http_error.h"
#include "common/numfmt.h"
#include "images/fetcher.h"
#include "images/placeholder.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace {

constexpr const char* CACHE_PICTURE = "public, max-age=604800, immutable";
constexpr const char* CACHE_PLACEHOLDER = "public, max-age=600";
constexpr double MAX_SURVEY_FOV = 30.0;

void reply_picture(Reply& res, std::string bytes, const std::string& content_type,
                   const char* cache_control) {
    res.set_header("Cache-Control", cache_control);
    // The bytes come from outside services: never let the browser read them as anything else,
    // and keep script in an SVG document from running with this origin's rights.
    res.set_header("X-Content-Type-Options", "nosniff");
    if (is_svg_type(content_type)) res.set_header("Content-Security-Policy", "sandbox");
    res.set_text(std::move(bytes), content_type);
}

void api_object_image(Database& db, ImageFetcher& fetcher, const Request& req, Reply& res) {
    Checker check(req);
    const std::string oid = check.path_text(1);
    const bool thumb = check.query_bool("thumb").value_or(false);
    check.check();
    const auto obj = db.get_object(oid);
    if (!obj) throw HttpError(404, reason_phrase(404));
    // Full-size requests wait for the fetch lock only while few others do; the rest get the
    // placeholder with the short caching header, so a burst cannot occupy every worker.
    auto picture = thumb ? fetch_image_cached(fetcher, *obj)
                         : fetch_image(fetcher, *obj, {.bounded_wait = true});
    if (picture)
        reply_picture(res, std::move(picture->bytes), picture->content_type, CACHE_PICTURE);
    else
        reply_picture(res, placeholder_svg(*obj), "image/svg+xml", CACHE_PLACEHOLDER);
}

// The survey picture behind the framing view, `fov` degrees wide. No picture (offline, no
// coordinates, the service failing) is 204, so that the view draws its plain grid instead.
void api_object_survey(Database& db, ImageFetcher& fetcher, const Request& req, Reply& res) {
    Checker check(req);
    const std::string oid = check.path_text(1);
    const auto fov = check.query_number("fov", true);
    check.check();
    if (*fov <= 0 || *fov > MAX_SURVEY_FOV)  // finite: the checker refuses the rest
        throw HttpError(400, "fov must be more than 0 and at most 30 degrees");
    const auto obj = db.get_object(oid);
    if (!obj) throw HttpError(404, reason_phrase(404));
    auto picture = fetch_survey(fetcher, *obj, std::max(round_to(*fov, 2), 0.01));
    if (!picture) {
        res.status = 204;
        res.set_header("Cache-Control", "no-store");
        return;
    }
    reply_picture(res, std::move(picture->bytes), picture->content_type, CACHE_PICTURE);
}

}  // namespace

void register_object_image_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    ImageFetcher& fetcher = ctx.images;
    Database* d = &db;
    ImageFetcher* f = &fetcher;
    router.get_raw("/api/object/([^/]+)/image",
                   [d, f](const Request& req, Reply& res) { api_object_image(*d, *f, req, res); });
    router.get_raw("/api/object/([^/]+)/survey",
                   [d, f](const Request& req, Reply& res) { api_object_survey(*d, *f, req, res); });
}

}  // namespace gw
