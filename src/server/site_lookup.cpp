#include "server/site_lookup.h"

#include "common/http_error.h"
#include "store/database.h"

namespace gw {

namespace {

// The pointer setting may hold the id as a real (2.0) or as anything else a bundle gave it.
std::optional<Site> site_named_by(Database& db, const Json& id) {
    if (!id.is_number()) return std::nullopt;
    for (auto& s : db.sites())
        if (static_cast<double>(s.id) == id.get<double>()) return std::move(s);
    return std::nullopt;
}

}  // namespace

std::optional<Site> site_with_id(Database& db, long long id) {
    return site_named_by(db, Json(id));
}

Site active_site(Database& db) {
    if (auto site = site_named_by(db, db.setting("active_site_id"))) return *site;
    throw HttpError(400, "No observing location configured");
}

}  // namespace gw
