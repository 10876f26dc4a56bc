/*
 * Serves the catalogue listing and lets the user add and delete their own targets. One
 * CatalogListing, held by the listing route's handler, joins the custom records read on every call
 * with a serialised curated part, cached separately for each `adv` flag and keyed by the
 * database's catalogue generation. The add route checks and normalises the posted fields into a
 * record with a "u_" id before handing it to the database. The delete route accepts only ids that
 * start with "u_" and that the database reports as custom.
 */
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "archive/fits_coords.h"
#include "common/http_error.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "common/unicode.h"
#include "data/catalog_data.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace {

// The curated and advanced part of the listing is serialised once per catalogue generation (the
// two tables change only when they are seeded or scored); the user's own targets, which come
// first, are read afresh for every request, so an added or deleted target shows at once.
class CatalogListing {
  public:
    // Builds the JSON array text by hand: the customs first, then the cached fixed text. The
    // joining comma is added only when both parts are non-empty, so two empty parts give "[]" and
    // a lone part has no stray comma.
    std::string reply(Database& db, bool adv) {
        std::string customs;
        for (const auto& rec : db.customs()) {
            if (!customs.empty()) customs += ',';
            customs += dump_compact(rec);
        }
        // The shared pointer keeps this text alive after mutex_ is released, even if another
        // request replaces the cached entry meanwhile.
        const std::shared_ptr<const std::string> fixed = fixed_part(db, adv);
        std::string out;
        // The 3 extra bytes are the two brackets and the one joining comma.
        out.reserve(customs.size() + fixed->size() + 3);
        out += '[';
        out += customs;
        if (!customs.empty() && !fixed->empty()) out += ',';
        out += *fixed;
        out += ']';
        return out;
    }

  private:
    // A slot that was never filled has no text, so the text test on lookup makes it a miss
    // whatever its generation.
    struct Cached {
        long long generation = -1;
        std::shared_ptr<const std::string> text;
    };

    // Returns the cached text when its generation still matches, else rebuilds it under both
    // mutex_ and the database's lock. Because mutex_ is held across the rebuild, concurrent misses
    // wait for one rebuild instead of each building their own.
    std::shared_ptr<const std::string> fixed_part(Database& db, bool adv) {
        std::lock_guard hold(mutex_);
        Cached& cached = fixed_[adv ? 1 : 0];
        // Generations are unique across Database objects: a key never matches another's rows.
        const long long generation = db.catalog_generation();
        if (cached.text && cached.generation == generation) return cached.text;
        std::string text;
        {
            // The records and the generation they belong to are read under one hold of the lock.
            std::lock_guard db_hold(db.lock());
            // This relies on all_objects listing the customs first: their count is the number of
            // leading rows to skip, since reply serialises the customs itself.
            const std::size_t skip = db.customs().size();
            Json all = db.all_objects(adv);
            for (std::size_t i = skip; i < all.size(); ++i) {
                // The "_adv" key is taken off each row before it goes into the cached text.
                all[i].erase("_adv");
                if (!text.empty()) text += ',';
                text += dump_compact(all[i]);
            }
            // The generation is read again under the database lock rather than reused from above.
            // If a change landed between the two reads, the stored key still matches the rows just
            // read.
            cached.generation = db.catalog_generation();
        }
        cached.text = std::make_shared<const std::string>(std::move(text));
        return cached.text;
    }

    std::mutex mutex_;
    // Index 0 holds the listing without adv rows, index 1 the listing with them.
    Cached fixed_[2];
};

void api_catalog(CatalogListing& listing, Database& db, const Request& req, Reply& res) {
    Checker check(req);
    // A missing adv parameter means false.
    const bool adv = check.query_bool("adv").value_or(false);
    check.check();
    res.set_text(listing.reply(db, adv), "application/json");
}

Json api_add_custom(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    auto name = check.text(b, "name", true);
    auto ra_text = check.text(b, "ra", true);
    auto dec_text = check.text(b, "dec", true);
    auto otype = check.text(b, "otype");
    auto vmag = check.number(b, "vmag");
    auto size_am = check.text(b, "size_am");
    auto constellation = check.text(b, "constellation");
    auto blurb = check.text(b, "blurb");
    check.check();

    // The negated range test also rejects NaN, since every comparison with NaN is false. RA may be
    // 0 but not 24.
    const auto ra = parse_ra_hours(Json(*ra_text));
    if (!ra || !(*ra >= 0.0 && *ra < 24.0))
        throw field_error(400, "ra", "RA must be 0-24 h (decimal or '5h 34.5m')");
    const auto dec = parse_dec_deg(Json(*dec_text));
    if (!dec || !(*dec >= -90.0 && *dec <= 90.0))
        throw field_error(400, "dec", "Dec must be -90..+90 (decimal or '+22 01')");

    // The "u_" prefix is what the delete route tests before it will remove a target.
    const std::string id = "u_" + new_id();
    const std::string shown = unicode_trim(*name);
    Json d = Json::object();
    d["id"] = id;
    // A name that is blank after trimming is stored as "Unnamed target".
    d["primary_name"] = shown.empty() ? "Unnamed target" : shown;
    // A missing or unrecognised type falls back to "galaxy".
    d["otype"] = otype && is_type_key(*otype) ? *otype : "galaxy";
    // Coordinates are kept to 5 decimals.
    d["ra_hours"] = round_to(*ra, 5);
    d["dec_deg"] = round_to(*dec, 5);
    d["vmag"] = vmag ? Json(*vmag) : Json();
    d["size_am"] = size_am ? Json(*size_am) : Json();
    // Upper-cased first, then cut: "ßab" gives "SSA".
    d["constellation"] = cut_chars(unicode_upper(constellation.value_or("")), 3);
    d["blurb"] = blurb ? Json(*blurb) : Json();
    db.add_custom(d);
    return Json{{"id", id}};
}

Json api_delete_custom(Database& db, const Request& req) {
    const std::string cid = Checker(req).path_text(1);
    // The prefix test turns away curated ids before asking the database. An unknown "u_" id also
    // gets 400 here, not 404.
    if (!cid.starts_with("u_") || !db.is_custom(cid))
        throw HttpError(400, "Only custom targets can be deleted");
    db.delete_custom(cid);
    return Json{{"ok", true}};
}

}  // namespace

void register_catalog_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    Database* d = &db;
    // The handler holds a raw pointer to ctx.db, so the context must outlive the router. The
    // shared pointer keeps the listing cache alive as long as the handler exists.
    auto listing = std::make_shared<CatalogListing>();
    router.get_raw("/api/catalog", [d, listing](const Request& req, Reply& res) {
        api_catalog(*listing, *d, req, res);
    });
}

void register_custom_target_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    Database* d = &db;
    router.post("/api/catalog/custom", [d](const Request& req, const std::string& body) {
        return api_add_custom(*d, req, body);
    });
    // The pattern captures exactly one path segment, which path_text(1) reads as the id.
    router.del("/api/catalog/custom/([^/]+)",
               [d](const Request& req, const std::string&) { return api_delete_custom(*d, req); });
}

}  // namespace gw
