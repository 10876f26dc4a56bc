#include "server/site_lookup.h"

#include "common/http_error.h"
#include "store/database.h"

namespace gw {

namespace {

bool same_id(const Json& a, const Json& b) {
    return a.is_number() && b.is_number() && a.get<double>() == b.get<double>();
}

std::optional<Json> site_named_by(Database& db, const Json& id) {
    for (const auto& s : db.sites())
        if (same_id(s.at("id"), id)) return s;
    return std::nullopt;
}

}  // namespace

std::optional<Json> site_with_id(Database& db, long long id) {
    return site_named_by(db, Json(id));
}

Json active_site(Database& db) {
    if (auto site = site_named_by(db, db.setting("active_site_id"))) return *site;
    throw HttpError(400, "No observing location configured");
}

}  // namespace gw
