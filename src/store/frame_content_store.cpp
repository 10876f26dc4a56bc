#include <algorithm>
#include <string>
#include <vector>

#include "store/database.h"

namespace gw {

namespace {

std::string text_or_empty(const Json& v) {
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::optional<std::string> text_or_none(const Json& v) {
    return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
}

std::vector<StoredFrame> stored_frames(const Json& rows) {
    std::vector<StoredFrame> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back({row["id"].get<long long>(), text_or_empty(row["file"])});
    return out;
}

}  // namespace

std::vector<StoredFrame> Database::images_with_content(const ContentHash& content) {
    return stored_frames(
        query("SELECT i.id, i.file FROM image_facts f JOIN images i ON i.id = f.image_id"
              " WHERE f.hash = ? AND f.file_size = ? ORDER BY i.id",
              {content.digest, static_cast<long long>(content.size)}));
}

void Database::set_content_hash(long long img_id, const ContentHash& content) {
    execute(
        "INSERT INTO image_facts (image_id, file_size, hash) VALUES (?, ?, ?)"
        " ON CONFLICT(image_id) DO UPDATE SET file_size = excluded.file_size,"
        " hash = excluded.hash",
        {img_id, static_cast<long long>(content.size), content.digest});
}

std::vector<StoredFrame> Database::images_without_hash(long long after_id, std::size_t limit) {
    return stored_frames(
        query("SELECT i.id, i.file FROM images i LEFT JOIN image_facts f ON f.image_id = i.id"
              " WHERE f.hash IS NULL AND i.id > ? ORDER BY i.id LIMIT ?",
              {after_id, static_cast<long long>(limit)}));
}

long long Database::count_images_without_hash() {
    return query_one(
               "SELECT COUNT(*) AS n FROM images i LEFT JOIN image_facts f ON f.image_id = i.id"
               " WHERE f.hash IS NULL")["n"]
        .get<long long>();
}

std::vector<DuplicateSet> Database::duplicate_images() {
    const Json rows = query(
        "SELECT f.hash, f.file_size, i.id, i.file, i.object_name, i.imagetyp, i.date_obs"
        " FROM image_facts f JOIN images i ON i.id = f.image_id"
        " WHERE f.hash IS NOT NULL AND (f.hash, f.file_size) IN ("
        "   SELECT hash, file_size FROM image_facts f2 JOIN images i2 ON i2.id = f2.image_id"
        "   WHERE hash IS NOT NULL GROUP BY hash, file_size HAVING COUNT(*) > 1)"
        " ORDER BY f.hash, f.file_size, i.id");
    std::vector<DuplicateSet> sets;
    for (const auto& row : rows) {
        const std::string digest = row["hash"].get<std::string>();
        const auto size = static_cast<std::uint64_t>(row["file_size"].get<long long>());
        if (sets.empty() || sets.back().content.digest != digest ||
            sets.back().content.size != size)
            sets.push_back({{size, digest}, {}});
        sets.back().frames.push_back({row["id"].get<long long>(), text_or_empty(row["file"]),
                                      text_or_empty(row["object_name"]),
                                      text_or_none(row["imagetyp"]),
                                      text_or_none(row["date_obs"])});
    }
    std::sort(sets.begin(), sets.end(), [](const DuplicateSet& a, const DuplicateSet& b) {
        return a.frames.front().id < b.frames.front().id;
    });
    return sets;
}

}  // namespace gw
