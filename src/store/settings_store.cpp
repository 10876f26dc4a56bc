#include <mutex>

#include "common/utf8_path.h"
#include "store/database.h"
#include "store/statement.h"
#include "store/text_form.h"

namespace gw {
namespace {

// Stored text back to its value; absent when the column is not JSON text.
std::optional<Json> decode(const Json& stored) {
    if (!stored.is_string()) return std::nullopt;
    Json value = Json::parse(stored.get_ref<const std::string&>(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

Json Database::setting(const std::string& key, const Json& fallback) {
    std::lock_guard hold(lock_);
    const Json row = query_one("SELECT value FROM settings WHERE key = ?", {key});
    if (row.is_null()) return fallback;
    auto value = decode(row["value"]);
    return value ? *value : fallback;
}

void Database::set_setting(const std::string& key, const Json& value) {
    Transaction tx(*this);
    // An upsert keeps the row in its place, where INSERT OR REPLACE would move it to the end.
    execute(
        "INSERT INTO settings (key, value) VALUES (?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        {key, dump_stored(value)});
    tx.commit();
}

Json Database::all_settings() {
    std::lock_guard hold(lock_);
    Json out = Json::object();
    for (const auto& row : query("SELECT key, value FROM settings ORDER BY rowid")) {
        if (!row["key"].is_string()) continue;
        if (auto value = decode(row["value"]))
            out[row["key"].get<std::string>()] = std::move(*value);
    }
    return out;
}

std::string Database::image_dir() {
    const Json value = setting("image_dir");
    if (!is_truthy(value)) return utf8_of(paths_.default_archive_dir);
    return text_form(value);
}

}  // namespace gw
