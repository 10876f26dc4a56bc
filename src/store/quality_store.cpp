/*
 * Stores the star measurements of each image record in image_quality and reads them back. It also
 * lists, in id order and a page at a time, the records that have no measurement row yet. A caller
 * measures such a page, stores each result with set_frame_quality and then asks for the page after
 * it. Each row is keyed by the image id.
 */
#include <string>
#include <utility>
#include <vector>

#include "common/json_values.h"
#include "store/database.h"

namespace gw {
namespace {

// status and stars are read with get and so must be present; the four measures may be null and
// come back empty.
FrameQuality quality_of(const Json& row) {
    FrameQuality q;
    q.status = row["status"].get<std::string>();
    q.stars = row["stars"].get<long long>();
    q.hfr_px = number_or_none(row["hfr"]);
    q.fwhm_px = number_or_none(row["fwhm"]);
    q.background = number_or_none(row["background"]);
    q.background_rms = number_or_none(row["background_rms"]);
    return q;
}

}  // namespace

// INSERT OR REPLACE, so measuring a record again overwrites its earlier row.
void Database::set_frame_quality(long long img_id, const FrameQuality& q) {
    execute(
        "INSERT OR REPLACE INTO image_quality (image_id, status, stars, hfr, fwhm, background,"
        " background_rms) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {img_id, q.status, q.stars, opt_json(q.hfr_px), opt_json(q.fwhm_px), opt_json(q.background),
         opt_json(q.background_rms)});
}

std::optional<FrameQuality> Database::frame_quality(long long img_id) {
    const Json row = query_one("SELECT * FROM image_quality WHERE image_id = ?", {img_id});
    if (row.is_null()) return std::nullopt;
    return quality_of(row);
}

// Empty when the record has no facts row or its xbin is not an integer.
std::optional<long long> Database::image_binning(long long img_id) {
    const Json row = query_one("SELECT xbin FROM image_facts WHERE image_id = ?", {img_id});
    if (row.is_null() || !row["xbin"].is_number_integer()) return std::nullopt;
    return row["xbin"].get<long long>();
}

// The join drops quality rows whose image record no longer exists, and skipped frames are left
// out.
std::vector<std::pair<long long, FrameQuality>> Database::frame_qualities() {
    std::vector<std::pair<long long, FrameQuality>> out;
    for (const auto& row :
         query("SELECT q.* FROM image_quality q JOIN images i ON i.id = q.image_id"
               " WHERE q.status != ? ORDER BY q.image_id",
               {quality_status::SKIPPED}))
        out.emplace_back(row["image_id"].get<long long>(), quality_of(row));
    return out;
}

// Keyset paging: pass the last id of the previous page as after_id, starting with 0 for the first
// page. A record without file text gets an empty path, and one without imagetyp text counts as a
// light frame.
std::vector<PendingFrame> Database::images_missing_quality(long long after_id, std::size_t limit) {
    std::vector<PendingFrame> out;
    for (const auto& row : query("SELECT i.id, i.file, i.imagetyp FROM images i"
                                 " LEFT JOIN image_quality q ON q.image_id = i.id"
                                 " WHERE q.image_id IS NULL AND i.id > ? ORDER BY i.id LIMIT ?",
                                 {after_id, static_cast<long long>(limit)})) {
        PendingFrame f;
        f.id = row["id"].get<long long>();
        f.file = row["file"].is_string() ? row["file"].get<std::string>() : std::string();
        f.imagetyp = row["imagetyp"].is_string() ? row["imagetyp"].get<std::string>() : "light";
        out.push_back(std::move(f));
    }
    return out;
}

// Counts the same records that images_missing_quality pages through, with no id bound or limit.
long long Database::count_images_missing_quality() {
    return query_one(
               "SELECT COUNT(*) AS n FROM images i LEFT JOIN image_quality q ON"
               " q.image_id = i.id WHERE q.image_id IS NULL")["n"]
        .get<long long>();
}

}  // namespace gw
