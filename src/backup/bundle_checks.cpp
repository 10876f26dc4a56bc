/*
 * Checks an import's setup document and sizes, refusing with ImportRefused and a readable message.
 * refuse_duplicate_ids looks for repeated ids within each record section, comparing them in a
 * normalised text form. check_target_lists validates the shape of the target lists and rejects an
 * object listed twice in one list. restore_allowance and refuse_expansion bound how much the
 * unpacked files may total, and check_free_space compares the bytes needed with the free space of
 * the destination disk.
 */
#include "backup/bundle_checks.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>

#include "common/json_number.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "store/text_form.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// Ids and object ids quoted in messages are cut to this many characters.
constexpr std::size_t ID_SHOWN = 200;
// Bytes per MB in messages; the division truncates, e.g. 1572864 bytes print as 1 MB.
constexpr std::uint64_t MB = 1048576;

// The id as the database compares it: 42, 42.0 and "42" name the same record.
std::string id_key(const Json& id) {
    long long whole = 0;
    // A number fit_whole accepts as whole keys as its decimal text, so 42 and 42.0 both become
    // "42". Otherwise the text name_text gives is used, and anything else falls back to its JSON
    // dump.
    if (id.is_number() && fit_whole(id, whole) == WholeFit::Fits) return std::to_string(whole);
    if (auto text = name_text(id)) return *text;
    return id.dump();
}

}  // namespace

void refuse_duplicate_ids(const Json& doc) {
    // Each section key paired with the plural its message uses.
    const std::pair<const char*, const char*> parts[] = {
        {"sites", "sites"},         {"rigs", "rigs"},
        {"panoramas", "panoramas"}, {"customs", "custom targets"},
        {"images", "images"},       {"target_lists", "target lists"}};
    for (const auto& [key, label] : parts) {
        const auto part = doc.find(key);
        // Missing or non-array sections are skipped; this function does not check their shape.
        if (part == doc.end() || !part->is_array()) continue;
        std::set<std::string> seen;
        for (const auto& entry : *part) {
            // Non-object entries are skipped and never compared.
            if (!entry.is_object()) continue;
            const auto id = entry.find("id");
            if (id == entry.end() || id->is_null()) continue;  // a fresh id is given
            std::string k = id_key(*id);
            // insert fails on the second occurrence, so the first repeat in document order is the
            // one named.
            if (!seen.insert(k).second)
                throw ImportRefused(std::string("The backup holds two ") + label + " with the id " +
                                    cut_chars(k, ID_SHOWN));
        }
    }
}

namespace {

[[noreturn]] void bad_lists(const std::string& what) {
    throw ImportRefused("The backup's target lists are malformed: " + what);
}

// A member that is absent, null or text; `required`: present, text and not empty.
void check_text(const Json& obj, const char* key, bool required, const std::string& where) {
    const auto it = obj.find(key);
    const bool absent = it == obj.end() || it->is_null();
    // Null counts as absent. For a required key, absence, a non-text value and empty text all
    // fail; for an optional key only a present non-text value fails. For example, note: 5 gives
    // "entry 1 of list 2 has a non-text note".
    if (absent && !required) return;
    if (absent || !it->is_string() || (required && it->get_ref<const std::string&>().empty()))
        bad_lists(where + (required ? " needs a text " : " has a non-text ") + key);
}

}  // namespace

void check_target_lists(const Json& doc) {
    const auto lists = doc.find("target_lists");
    // A missing or null target_lists means no lists and passes.
    if (lists == doc.end() || lists->is_null()) return;
    if (!lists->is_array()) bad_lists("not an array");
    for (std::size_t i = 0; i < lists->size(); ++i) {
        const Json& list = (*lists)[i];
        // Positions in messages count from 1.
        const std::string where = "list " + std::to_string(i + 1);
        if (!list.is_object()) bad_lists(where + " is not an object");
        check_text(list, "name", true, where);
        check_text(list, "created_at", false, where);
        const auto entries = list.find("entries");
        // A list without entries, or with null entries, is accepted as empty.
        if (entries == list.end() || entries->is_null()) continue;
        if (!entries->is_array()) bad_lists(where + " has entries that are not an array");
        std::set<std::string> seen;
        for (std::size_t j = 0; j < entries->size(); ++j) {
            const Json& entry = (*entries)[j];
            const std::string at = "entry " + std::to_string(j + 1) + " of " + where;
            if (!entry.is_object()) bad_lists(at + " is not an object");
            check_text(entry, "object_id", true, at);
            check_text(entry, "note", false, at);
            check_text(entry, "added_at", false, at);
            // object_id is a non-empty string here, because check_text would have thrown
            // otherwise.
            const std::string& oid = entry["object_id"].get_ref<const std::string&>();
            // Object ids are compared as exact strings, unlike the normalised record ids above.
            if (!seen.insert(oid).second)
                bad_lists(where + " holds the object " + cut_chars(oid, ID_SHOWN) + " twice");
        }
    }
}

std::uint64_t restore_allowance(std::uint64_t bundle_bytes, const ImportLimits& limits) {
    const std::uint64_t ratio = limits.expansion_ratio;
    const std::uint64_t scaled =
        ratio && bundle_bytes > UINT64_MAX / ratio ? UINT64_MAX : bundle_bytes * ratio;
    // With the default limits, a 2 MB bundle allows 200 MB, while a 100 KB bundle (10 MB scaled)
    // gets the 64 MB floor.
    return std::max(scaled, limits.min_allowance);
}

void refuse_expansion(std::uint64_t allowance) {
    throw ImportRefused("Backup zip unpacks to more than " + std::to_string(allowance / MB) +
                        " MB of files, too much for a file of its size");
}

void check_free_space(const fs::path& folder, std::uint64_t need, const ImportLimits& limits) {
    std::uint64_t free = 0;
    // An injected free_bytes replaces the disk query entirely.
    if (limits.free_bytes) {
        free = *limits.free_bytes;
    } else {
        // The nearest folder that exists stands for the disk.
        fs::path p = folder;
        std::error_code ec;
        while (!fs::exists(p, ec) && p.has_relative_path()) p = p.parent_path();
        const fs::space_info info = fs::space(p, ec);
        if (ec) return;  // unknown: the writes themselves will tell
        free = info.available;
    }
    // A need exactly equal to the free space is accepted.
    if (need > free)
        throw ImportRefused(
            "Not enough free space to restore the backup: " + std::to_string(need / MB) +
            " MB needed, " + std::to_string(free / MB) + " MB free in " + utf8_of(folder));
}

}  // namespace gw
