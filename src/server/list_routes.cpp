/*
 * Serves the HTTP routes that create, read, rename and delete target lists, and that add,
 * annotate, reorder and remove their entries. Each handler builds a Checker from the request,
 * reads path segments and body fields through it, and calls check() before it touches the
 * database, so a bad request fails before anything changes. Names and notes are trimmed and
 * length-checked here. A database call that finds nothing becomes a 404. The handlers capture a
 * raw pointer to the context's database, so that database must outlive the router's routes.
 */
#include <string>
#include <vector>

#include "common/http_error.h"
#include "common/unicode.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace {

// Limits count characters as char_count gives them, not bytes; MAX_REORDERED caps the id array
// before anything is copied from it.
constexpr std::size_t MAX_LIST_NAME_CHARS = 120;
constexpr std::size_t MAX_NOTE_CHARS = 2000;
constexpr std::size_t MAX_OBJECT_ID_CHARS = 200;
constexpr std::size_t MAX_REORDERED = 10000;

// The summary used both by the index route and by api_list; the list's entries field goes out as
// count.
Json list_json(const TargetList& list) {
    return Json{{"id", list.id},
                {"name", list.name},
                {"created_at", list.created_at},
                {"count", list.entries}};
}

[[noreturn]] void no_such_list() {
    throw HttpError(404, "No target list has this id");
}

// An entry operation that found nothing: the list or, in a list that exists, the entry.
void require_entry(Database& db, long long list_id, bool found) {
    // The extra list lookup runs only after a miss, so a found entry costs no second query.
    if (found) return;
    // The list is tested first so that a client can tell a missing list from a missing entry in a
    // list that exists.
    if (!db.target_list(list_id)) no_such_list();
    throw HttpError(404, "The list holds no object with this id");
}

// Index 1 is the route pattern's first capture group; check() comes before the dereference so that
// a missing or bad id is reported, not read.
long long list_id(Checker& check) {
    const auto id = check.path_int(1, "list_id");
    check.check();
    return *id;
}

// A list name: trimmed, not empty, not too long.
std::string list_name(const std::string& raw) {
    // Trimming comes first, so a name made only of blanks counts as empty and gets the 400.
    std::string name = unicode_trim(raw);
    if (name.empty()) throw HttpError(400, "A list needs a name");
    // The limit counts characters, so a 120-character name in a multi-byte script passes even
    // though it is longer than 120 bytes.
    if (char_count(name) > MAX_LIST_NAME_CHARS)
        throw HttpError(400, "A list name may have at most " + std::to_string(MAX_LIST_NAME_CHARS) +
                                 " characters");
    return name;
}

std::string entry_note(const std::optional<std::string>& raw) {
    // An absent note becomes an empty one; empty notes are accepted, and only the length is
    // limited.
    std::string note = unicode_trim(raw.value_or(""));
    if (char_count(note) > MAX_NOTE_CHARS)
        throw HttpError(
            400, "A note may have at most " + std::to_string(MAX_NOTE_CHARS) + " characters");
    return note;
}

// The list with its entries; each entry says whether its object is known on this PC and, when
// it is, what the tables show of it.
Json api_list(Database& db, const Request& req) {
    Checker check(req);
    const long long id = list_id(check);
    const auto list = db.target_list(id);
    if (!list) no_such_list();
    Json entries = Json::array();
    // Each entry costs one get_object lookup. An entry whose object is not in the tables still
    // appears, with known false and no object fields.
    for (const TargetListEntry& e : db.target_list_entries(id)) {
        const auto object = db.get_object(e.object_id);
        Json item{{"object_id", e.object_id},
                  {"note", e.note},
                  {"position", e.position},
                  {"added_at", e.added_at},
                  {"known", object.has_value()}};
        if (object) {
            // With a null default these keys are present as null when the object's Json lacks
            // them.
            item["primary_name"] = object->value("primary_name", Json());
            item["otype"] = object->value("otype", Json());
            item["ra_hours"] = object->value("ra_hours", Json());
            item["dec_deg"] = object->value("dec_deg", Json());
        }
        entries.push_back(std::move(item));
    }
    Json reply = list_json(*list);
    reply["entries"] = std::move(entries);
    return reply;
}

Json api_add_list(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    const auto name = check.text(b, "name", true);
    check.check();
    // list_name throws its 400 before the insert, so a blank or too long name creates nothing; the
    // reply carries the new id.
    return Json{{"id", db.add_target_list(list_name(*name))}};
}

Json api_rename_list(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const auto id = check.path_int(1, "list_id");
    const Json b = check.body_object(body);
    const auto name = check.text(b, "name", true);
    check.check();
    // A false result from the rename means no list has this id.
    if (!db.rename_target_list(*id, list_name(*name))) no_such_list();
    return ok_reply();
}

Json api_add_entry(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const auto id = check.path_int(1, "list_id");
    const Json b = check.body_object(body);
    const auto object_id = check.text(b, "object_id", true);
    const auto note = check.text(b, "note");
    check.check();
    // Empty and overlong ids are rejected before the lookup, and these cases answer with the same
    // 404 as an unknown object.
    if (object_id->empty() || char_count(*object_id) > MAX_OBJECT_ID_CHARS ||
        !db.get_object(*object_id))
        throw HttpError(404, "No object has this id");
    const EntryAdded added = db.add_target_list_entry(*id, *object_id, entry_note(note));
    // Any other result is not an error: the reply is ok, with added true only for
    // EntryAdded::Added.
    if (added == EntryAdded::NoSuchList) no_such_list();
    return Json{{"ok", true}, {"added", added == EntryAdded::Added}};
}

Json api_set_note(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const auto id = check.path_int(1, "list_id");
    // Index 2 is the (.+) group, so an object id may contain slashes.
    const std::string object_id = check.path_text(2);
    const Json b = check.body_object(body);
    const auto note = check.text(b, "note", true);
    check.check();
    // entry_note validates before the update; require_entry turns a false result into the right
    // 404.
    require_entry(db, *id, db.set_target_list_note(*id, object_id, entry_note(note)));
    return ok_reply();
}

Json api_remove_entry(Database& db, const Request& req) {
    Checker check(req);
    const auto id = check.path_int(1, "list_id");
    const std::string object_id = check.path_text(2);
    check.check();
    require_entry(db, *id, db.remove_target_list_entry(*id, object_id));
    return ok_reply();
}

Json api_reorder(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const auto id = check.path_int(1, "list_id");
    const Json b = check.body_object(body);
    const auto ids = check.array(b, "object_ids", true);
    check.check();
    // The cap is tested before the copy into order.
    if (ids->size() > MAX_REORDERED)
        throw HttpError(400, "At most " + std::to_string(MAX_REORDERED) + " ids can be ordered");
    std::vector<std::string> order;
    // Items that are not strings are dropped, not rejected: ["a", 3, "b"] is passed on as ["a",
    // "b"].
    for (const auto& v : *ids)
        if (v.is_string()) order.push_back(v.get<std::string>());
    if (!db.reorder_target_list(*id, order)) no_such_list();
    return ok_reply();
}

}  // namespace

void register_list_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    // The lambdas capture this pointer, not the context.
    Database* d = &db;
    router.get("/api/lists", [d](const Request&) {
        Json out = Json::array();
        for (const TargetList& list : d->target_lists()) out.push_back(list_json(list));
        return out;
    });
    router.post("/api/lists", [d](const Request& req, const std::string& body) {
        return api_add_list(*d, req, body);
    });
    // [^/]+ keeps the list id to one path segment, and path_int(1) reads it.
    router.get("/api/lists/([^/]+)", [d](const Request& req) { return api_list(*d, req); });
    router.put("/api/lists/([^/]+)", [d](const Request& req, const std::string& body) {
        return api_rename_list(*d, req, body);
    });
    router.del("/api/lists/([^/]+)", [d](const Request& req, const std::string&) {
        Checker check(req);
        // list_id runs the checker, so a bad id throws before the delete.
        if (!d->delete_target_list(list_id(check))) no_such_list();
        return ok_reply();
    });
    router.post("/api/lists/([^/]+)/entries", [d](const Request& req, const std::string& body) {
        return api_add_entry(*d, req, body);
    });
    router.put("/api/lists/([^/]+)/order", [d](const Request& req, const std::string& body) {
        return api_reorder(*d, req, body);
    });
    // (.+) lets the object id span slashes: /api/lists/3/entries/a/b gives object id a/b.
    router.put("/api/lists/([^/]+)/entries/(.+)", [d](const Request& req, const std::string& body) {
        return api_set_note(*d, req, body);
    });
    router.del("/api/lists/([^/]+)/entries/(.+)",
               [d](const Request& req, const std::string&) { return api_remove_entry(*d, req); });
}

}  // namespace gw
