// Linking the library's unresolved objects to the catalogue.
#include "archive/archive.h"
#include "archive/archive_layout.h"
#include "archive/imglib.h"
#include "archive/record_fields.h"
#include "common/http_error.h"
#include "common/text.h"
#include "common/unicode.h"
#include "server/library_routes.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace {

// A missing id or primary_name becomes JSON null.
Json object_summary(const Json& row) {
    return Json{{"id", row.value("id", Json())}, {"name", row.value("primary_name", Json())}};
}

// POST /api/library/link: the unresolved object's frames join a catalogue object.
Json api_library_link(Archive& archive, const Request& req, const std::string& body) {
    Database& db = archive.db();
    Checker check(req);
    const Json b = check.body_object(body);
    const auto name_in = check.text(b, "name", true);
    const auto object_id_in = check.text(b, "object_id", true);
    check.check();

    // The Checker already requires both fields; the name must also be non-empty once trimmed.
    const std::string name = unicode_trim(*name_in);
    if (name.empty()) throw HttpError(400, "name required");
    // The id is looked up in the catalogue, so a 404 here means no such catalogue object, not no
    // such library entry.
    const auto row = db.get_object(unicode_trim(*object_id_in));
    if (!row) throw HttpError(404, "Object not found in catalogue");

    Database::LinkTarget target;
    target.object_id = text_of(*row, "id");
    const std::string primary = text_of(*row, "primary_name");
    // Falls back to the id when the catalogue row has no primary name; the name is repaired and
    // cut to MAX_NAME_CHARS before it becomes the slug.
    target.object_name =
        cut_chars(repair_utf8(primary.empty() ? target.object_id : primary), MAX_NAME_CHARS);
    target.ra_hours = number_or_none(row->value("ra_hours", Json()));
    target.dec_deg = number_or_none(row->value("dec_deg", Json()));

    long long linked = 0;
    // The database update runs inside move_unresolved, so linked is set only if that callback ran;
    // the outcome then picks between 404, the folder-move 500 and success.
    const EditOutcome outcome = archive.move_unresolved(name, target.object_name, [&] {
        linked = db.link_images(name, target, obj_slug(target.object_name));
    });
    if (outcome == EditOutcome::not_found) throw HttpError(404, "Object not found in library");
    if (outcome == EditOutcome::not_moved) throw archive_not_moved_error();
    return Json{{"ok", true}, {"object", object_summary(*row)}, {"frames", linked}};
}

// GET /api/library/link?name=: the catalogue object the unresolved name resolves to, if any.
Json api_link_suggestion(Database& db, const Request& req) {
    Checker check(req);
    const auto name = check.query_text("name", true);
    check.check();
    const std::string hint = unicode_trim(*name);
    // An empty hint skips resolving and yields a null suggestion.
    const auto row = hint.empty()
                         ? std::nullopt
                         : resolve_object(*catalog_resolver(db), hint, std::nullopt, std::nullopt);
    // The reply echoes the trimmed name, with suggestion null when nothing resolved.
    return Json{{"name", hint}, {"suggestion", row ? object_summary(*row) : Json()}};
}

}  // namespace

void register_library_link_routes(Router& router, AppContext& ctx) {
    Database* d = &ctx.db;
    Archive* archive = &ctx.archive;
    // GET and POST share the path: GET only suggests a catalogue object, POST changes the library.
    router.get("/api/library/link",
               [d](const Request& req) { return api_link_suggestion(*d, req); });
    router.post("/api/library/link", [archive](const Request& req, const std::string& body) {
        return api_library_link(*archive, req, body);
    });
}

}  // namespace gw
