/*
 * Stores the user's named target lists and their entries. LIST_SELECT counts each list's entries
 * with a subquery, and list_of builds a TargetList from one row. Entries are ordered by position,
 * then rowid. Adding an entry appends it after the highest position, and reordering rewrites every
 * position from 0. Changes that span several statements run inside a Transaction.
 */
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/timeutil.h"
#include "store/database.h"

namespace gw {
namespace {

// Null or non-text cells read as an empty string instead of failing.
std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

TargetList list_of(const Json& row) {
    // id and entries are read as numbers, without the empty-text fallback the text cells get.
    return TargetList{row.at("id").get<long long>(), text_of(row.at("name")),
                      text_of(row.at("created_at")), row.at("entries").get<long long>()};
}

// The entry count is computed on every read; no stored count is kept.
constexpr const char* LIST_SELECT =
    "SELECT l.id AS id, l.name AS name, l.created_at AS created_at,"
    " (SELECT COUNT(*) FROM target_list_entries e WHERE e.list_id = l.id) AS entries"
    " FROM target_lists l";

}  // namespace

std::vector<TargetList> Database::target_lists() {
    std::vector<TargetList> out;
    for (const auto& row :
         query(std::string(LIST_SELECT) + " ORDER BY l.name COLLATE NOCASE, l.id"))
        out.push_back(list_of(row));
    return out;
}

std::optional<TargetList> Database::target_list(long long list_id) {
    const Json row = query_one(std::string(LIST_SELECT) + " WHERE l.id = ?", {list_id});
    if (row.is_null()) return std::nullopt;
    return list_of(row);
}

long long Database::add_target_list(const std::string& name) {
    std::lock_guard hold(lock_);
    execute("INSERT INTO target_lists (name, created_at) VALUES (?, ?)", {name, utc_now_iso()});
    // The id is read while lock_ is still held, right after its insert.
    return last_insert_id();
}

bool Database::rename_target_list(long long list_id, const std::string& name) {
    // False when no list has this id.
    return execute("UPDATE target_lists SET name = ? WHERE id = ?", {name, list_id}) > 0;
}

bool Database::delete_target_list(long long list_id) {
    Transaction tx(*this);
    // Entries go first, and both deletes share one transaction.
    execute("DELETE FROM target_list_entries WHERE list_id = ?", {list_id});
    const bool found = execute("DELETE FROM target_lists WHERE id = ?", {list_id}) > 0;
    tx.commit();
    return found;
}

std::vector<TargetListEntry> Database::target_list_entries(long long list_id) {
    std::vector<TargetListEntry> out;
    const Json rows = query(
        "SELECT object_id, note, position, added_at FROM target_list_entries WHERE list_id = ?"
        " ORDER BY position, rowid",
        {list_id});
    for (const auto& row : rows)
        out.push_back(TargetListEntry{text_of(row.at("object_id")), text_of(row.at("note")),
                                      row.at("position").get<long long>(),
                                      text_of(row.at("added_at"))});
    return out;
}

EntryAdded Database::add_target_list_entry(long long list_id, const std::string& object_id,
                                           const std::string& note) {
    Transaction tx(*this);
    // Checked first because the INSERT ... SELECT below would insert into a list that does not
    // exist without failing.
    if (query_one("SELECT 1 AS hit FROM target_lists WHERE id = ?", {list_id}).is_null())
        return EntryAdded::NoSuchList;
    // The aggregate SELECT always yields one row: an empty list gets position 0, and positions 0,
    // 1 and 4 give 5. An ignored insert changes 0 rows and reports AlreadyThere.
    const long long added = execute(
        "INSERT OR IGNORE INTO target_list_entries (list_id, object_id, note, position, added_at)"
        " SELECT ?, ?, ?, COALESCE(MAX(position) + 1, 0), ? FROM target_list_entries"
        " WHERE list_id = ?",
        {list_id, object_id, note, utc_now_iso(), list_id});
    tx.commit();
    return added > 0 ? EntryAdded::Added : EntryAdded::AlreadyThere;
}

bool Database::set_target_list_note(long long list_id, const std::string& object_id,
                                    const std::string& note) {
    // Only an existing entry changes; false when the list or object is absent.
    return execute("UPDATE target_list_entries SET note = ? WHERE list_id = ? AND object_id = ?",
                   {note, list_id, object_id}) > 0;
}

bool Database::remove_target_list_entry(long long list_id, const std::string& object_id) {
    return execute("DELETE FROM target_list_entries WHERE list_id = ? AND object_id = ?",
                   {list_id, object_id}) > 0;
}

// Requested ids that the list holds come first, each at its first mention; unknown ids and repeats
// are ignored. The other entries follow in their old order. Example: entries A, B, C with the
// request [C, X, C] give C, A, B.
bool Database::reorder_target_list(long long list_id, const std::vector<std::string>& object_ids) {
    Transaction tx(*this);
    if (!target_list(list_id)) return false;
    std::vector<std::string> order;
    std::set<std::string> placed;
    const std::vector<TargetListEntry> entries = target_list_entries(list_id);
    std::set<std::string> held;
    for (const auto& e : entries) held.insert(e.object_id);
    for (const auto& id : object_ids)
        if (held.contains(id) && placed.insert(id).second) order.push_back(id);
    for (const auto& e : entries)
        if (placed.insert(e.object_id).second) order.push_back(e.object_id);
    // Every entry is rewritten to 0..n-1, which also closes gaps left by removals.
    for (std::size_t i = 0; i < order.size(); ++i)
        execute("UPDATE target_list_entries SET position = ? WHERE list_id = ? AND object_id = ?",
                {static_cast<long long>(i), list_id, order[i]});
    tx.commit();
    return true;
}

}  // namespace gw
