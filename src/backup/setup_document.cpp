#include <chrono>

#include <fmt/format.h>

#include "backup/backup.h"
#include "backup/setup_json.h"
#include "common/timeutil.h"
#include "shell/version.h"
#include "store/database.h"

namespace gw {

std::string exported_at_text(std::int64_t epoch_micros) {
    const std::int64_t seconds =
        epoch_micros >= 0 ? epoch_micros / 1000000 : (epoch_micros - 999999) / 1000000;
    const std::int64_t micros = epoch_micros - seconds * 1000000;
    std::string text = utc_iso(seconds);
    if (micros != 0) text += fmt::format(".{:06d}", micros);
    return text + "+00:00";
}

namespace {

// Each list with its entries in their order; the entries' positions are that order.
Json target_lists_document(Database& db) {
    Json lists = Json::array();
    for (const TargetList& list : db.target_lists()) {
        Json entries = Json::array();
        for (const TargetListEntry& e : db.target_list_entries(list.id))
            entries.push_back(
                Json{{"object_id", e.object_id}, {"note", e.note}, {"added_at", e.added_at}});
        lists.push_back(Json{{"id", list.id},
                             {"name", list.name},
                             {"created_at", list.created_at},
                             {"entries", std::move(entries)}});
    }
    return lists;
}

Json goals_document(Database& db) {
    Json goals = Json::array();
    for (const Goal& g : db.goals())
        goals.push_back(Json{{"object_id", g.object_id}, {"filter", g.filter}, {"hours", g.hours}});
    return goals;
}

}  // namespace

// Each table is read through its own store operation, so the document is not one snapshot: a
// change made between two reads shows in the later tables only.
Json build_setup_document(Database& db, bool frames) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    Json doc = Json::object();
    doc["app"] = "Gloamwick";
    doc["version"] = app_version();
    doc["exported_at"] = exported_at_text(now.count());
    doc["settings"] = db.all_settings();
    doc["sites"] = Json(db.sites());
    doc["rigs"] = Json(db.rigs());
    doc["panoramas"] = Json(db.panoramas());
    doc["customs"] = db.customs();
    doc["target_lists"] = target_lists_document(db);
    doc["goals"] = goals_document(db);
    if (frames) {
        doc["images"] = db.bundle_images();
        doc["rejected_images"] = db.rejected_image_ids();
    } else {
        doc[SETUP_ONLY_KEY] = true;
    }
    return doc;
}

}  // namespace gw
