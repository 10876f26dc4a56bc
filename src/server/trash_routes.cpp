// Rejecting frames, deleting them into the archive's trash, undoing a delete and emptying the
// trash.
#include <vector>

#include "archive/archive.h"
#include "common/http_error.h"
#include "server/library_routes.h"
#include "server/routes.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace {

// Longer lists fail validation before any id is read or any archive work starts.
constexpr std::size_t MAX_IDS = 100000;  // frames named in one request

// The "ids" member: a list of whole numbers (texts of whole numbers are taken too).
std::vector<long long> ids_of(Checker& check, const Json& body, bool required) {
    std::vector<long long> ids;
    const auto list = check.array(body, "ids", required);
    if (!list) return ids;
    // The cap is checked on the list size alone, so an over-long list is refused even when every
    // item would parse.
    if (list->size() > MAX_IDS) {
        check.fail(Json::array({"body", "ids"}), "value_error",
                   "at most " + std::to_string(MAX_IDS) + " ids");
        return ids;
    }
    for (const auto& v : *list) {
        std::optional<long long> id;
        // Integers are taken as they are and texts through read_whole, which trims them: " 12 "
        // becomes 12; anything else, such as 1.5 or true, leaves id absent.
        if (v.is_number_integer()) id = v.get<long long>();
        if (v.is_string()) id = read_whole(v.get<std::string>());
        if (!id) {
            // One bad item fails the whole member and returns no ids at all, not even those
            // already read.
            check.fail(Json::array({"body", "ids"}), "type_error", "frame ids expected");
            return {};
        }
        ids.push_back(*id);
    }
    return ids;
}

// The entry's label is exposed under the name kind.
Json entry_json(const TrashEntry& e) {
    return Json{
        {"id", e.id}, {"created_at", e.created_at}, {"kind", e.label}, {"n_frames", e.n_frames}};
}

// POST /api/library/delete {"ids": [...]} or {"run_id": "..."}: the frames go into the trash.
Json api_delete(Archive& archive, const Request& req, const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    const auto run_id = check.text(b, "run_id");
    // ids is required only when run_id is absent; with both given, run_id decides below while ids
    // are still checked.
    const std::vector<long long> ids = ids_of(check, b, !run_id);
    // Throws a ValidationError with every failure collected so far, before the archive is touched.
    check.check();
    const DeleteResult r = run_id ? archive.delete_run(*run_id) : archive.delete_frames(ids);
    if (r.outcome == TrashOutcome::not_found)
        throw HttpError(404, run_id ? "No frames of that import run" : "No such frames");
    if (r.outcome == TrashOutcome::not_moved) throw archive_not_moved_error();
    // trash_id names the entry that a later undo takes.
    return Json{{"ok", true}, {"trash_id", r.entry_id}, {"n_frames", r.n_frames}};
}

// POST /api/library/undo {"trash_id": N}: a delete's frames come back.
Json api_undo(Archive& archive, const Request& req, const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    const auto id = check.whole(b, "trash_id", true);
    check.check();
    // Read before the undo so the number of restored frames can be reported from it; with no entry
    // the reply says 0.
    const auto entry = archive.db().trash_entry(*id);
    switch (archive.undo_delete(*id)) {
        case TrashOutcome::done:
            return Json{{"ok", true}, {"restored", entry ? entry->n_frames : 0}};
        case TrashOutcome::not_found:
            throw HttpError(404, "Nothing to undo");
        case TrashOutcome::taken:
            throw HttpError(409, "Cannot undo: frames now in the archive have the same ids");
        case TrashOutcome::not_moved:
            // Falls out of the switch to the same error a failed delete gives.
            break;
    }
    throw archive_not_moved_error();
}

Json api_trash(Database& db) {
    Json entries = Json::array();
    long long frames = 0;
    for (const TrashEntry& e : db.trash_entries()) {
        // Only entries in the DONE state are listed and counted, so n_frames sums those alone.
        if (e.state != trash_state::DONE) continue;
        entries.push_back(entry_json(e));
        frames += e.n_frames;
    }
    return Json{{"entries", std::move(entries)}, {"n_frames", frames}};
}

// POST /api/library/reject {"ids": [...], "rejected": true|false}
Json api_reject(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    const std::vector<long long> ids = ids_of(check, b, true);
    const auto rejected = check.boolean(b, "rejected", true);
    check.check();
    const long long changed = db.set_rejected(ids, *rejected);
    // An empty list changes nothing yet still answers ok with 0; a non-empty list where no id
    // matched gives 404.
    if (changed == 0 && !ids.empty()) throw HttpError(404, "No such frames");
    return Json{{"ok", true}, {"changed", changed}};
}

}  // namespace

void register_trash_routes(Router& router, AppContext& ctx) {
    // The handlers capture raw pointers into ctx, so ctx must outlive the router.
    Database* d = &ctx.db;
    Archive* archive = &ctx.archive;
    // What a killed process left half-way is finished before the first request.
    archive->recover_trash();
    router.post("/api/library/delete", [archive](const Request& req, const std::string& body) {
        return api_delete(*archive, req, body);
    });
    router.post("/api/library/undo", [archive](const Request& req, const std::string& body) {
        return api_undo(*archive, req, body);
    });
    router.get("/api/library/trash", [d](const Request&) { return api_trash(*d); });
    router.post("/api/library/trash/empty", [archive](const Request&, const std::string&) {
        return Json{{"ok", true}, {"emptied", archive->empty_trash()}};
    });
    router.post("/api/library/reject", [d](const Request& req, const std::string& body) {
        return api_reject(*d, req, body);
    });
}

}  // namespace gw
