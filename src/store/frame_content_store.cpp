/*
 * Reads and writes the per-image side rows in image_facts: content hash and size, header facts,
 * the rejection flag and the run id. Every writer here is an upsert keyed on image_id, so the
 * first write creates the side row and later writes change only their own columns. Readers join
 * back to images, so a side row whose record is gone is never returned. images_missing_facts and
 * its count drive a pass that fills in hashes and headers page by page, and images_with_content
 * and duplicate_images compare frames by equal digest and size together.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "common/json_values.h"
#include "store/database.h"

namespace gw {

namespace {

std::vector<StoredFrame> stored_frames(const Json& rows) {
    std::vector<StoredFrame> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back({row["id"].get<long long>(), text_or_empty(row["file"])});
    return out;
}

// How many records, each with its side row if it has one, meet `condition` (SQL of ours).
long long count_where(Database& db, const char* condition) {
    // The LEFT JOIN keeps records that have no side row yet, with every f column null, so a
    // condition such as "f.hash IS NULL" counts them too.
    return db
        .query_one(std::string("SELECT COUNT(*) AS n FROM images i LEFT JOIN image_facts f ON"
                               " f.image_id = i.id WHERE ") +
                   condition)["n"]
        .get<long long>();
}

}  // namespace

// Both digest and size must match; the result is in ascending id.
std::vector<StoredFrame> Database::images_with_content(const ContentHash& content) {
    return stored_frames(
        query("SELECT i.id, i.file FROM image_facts f JOIN images i ON i.id = f.image_id"
              " WHERE f.hash = ? AND f.file_size = ? ORDER BY i.id",
              {content.digest, static_cast<long long>(content.size)}));
}

void Database::set_content_hash(long long img_id, const ContentHash& content) {
    // When the side row exists, only file_size and hash are replaced; header facts, the rejection
    // flag and run_id stay as they were.
    execute(
        "INSERT INTO image_facts (image_id, file_size, hash) VALUES (?, ?, ?)"
        " ON CONFLICT(image_id) DO UPDATE SET file_size = excluded.file_size,"
        " hash = excluded.hash",
        {img_id, static_cast<long long>(content.size), content.digest});
}

void Database::set_header_facts(long long img_id, const HeaderFacts& f) {
    // header_read becomes 1 even when every fact is empty, which takes the record out of
    // images_missing_facts' header need; each listed column takes the new value, replacing any
    // stored one.
    execute(
        "INSERT INTO image_facts (image_id, header_read, gain, offset, ccd_temp, set_temp, xbin,"
        " ybin, width, height, calib_type) VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT(image_id) DO UPDATE SET header_read = 1, gain = excluded.gain,"
        " offset = excluded.offset, ccd_temp = excluded.ccd_temp, set_temp = excluded.set_temp,"
        " xbin = excluded.xbin, ybin = excluded.ybin, width = excluded.width,"
        " height = excluded.height, calib_type = excluded.calib_type",
        {img_id, opt_json(f.gain), opt_json(f.offset), opt_json(f.ccd_temp), opt_json(f.set_temp),
         opt_json(f.xbin), opt_json(f.ybin), opt_json(f.width), opt_json(f.height),
         opt_json(f.calib_type)});
}

std::vector<PendingFrame> Database::images_missing_facts(long long after_id, std::size_t limit) {
    // Keyset paging: pass the last id of one page as after_id to get the next, starting from 0.
    // For example, record 3 with a hash but an unread header and record 5 with no side row give 3
    // needing only a header and 5 needing both.
    const Json rows = query(
        "SELECT i.id, i.file, i.imagetyp, f.hash IS NULL AS needs_hash,"
        " COALESCE(f.header_read, 0) = 0 AS needs_header"
        " FROM images i LEFT JOIN image_facts f ON f.image_id = i.id"
        " WHERE (f.hash IS NULL OR COALESCE(f.header_read, 0) = 0) AND i.id > ?"
        " ORDER BY i.id LIMIT ?",
        {after_id, static_cast<long long>(limit)});
    std::vector<PendingFrame> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        // An absent or empty imagetyp is reported as "light", so callers handle untyped frames as
        // lights.
        const std::string type = text_or_empty(row["imagetyp"]);
        out.push_back({row["id"].get<long long>(), text_or_empty(row["file"]),
                       type.empty() ? "light" : type, row["needs_hash"].get<long long>() != 0,
                       row["needs_header"].get<long long>() != 0});
    }
    return out;
}

long long Database::count_images_missing_facts() {
    // Uses the same condition as images_missing_facts without the id bound, so it gives the total
    // that all the pages cover.
    return count_where(*this, "f.hash IS NULL OR COALESCE(f.header_read, 0) = 0");
}

std::vector<CalibrationFrame> Database::calibration_frames() {
    // The inner join and the non-null calib_type keep only records whose header pass found a
    // calibration type; exposure, filter and date_obs come from images, and the rest comes from
    // the side row.
    const Json rows = query(
        "SELECT i.id, i.file, f.calib_type, i.exposure, i.filter, f.gain, f.offset, f.ccd_temp,"
        " f.set_temp, f.xbin, f.ybin, i.date_obs, f.file_size"
        " FROM images i JOIN image_facts f ON f.image_id = i.id"
        " WHERE f.calib_type IS NOT NULL ORDER BY i.id");
    std::vector<CalibrationFrame> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        CalibrationFrame c;
        c.id = row["id"].get<long long>();
        c.file = text_or_empty(row["file"]);
        c.calib_type = text_or_empty(row["calib_type"]);
        c.exposure = number_or_none(row["exposure"]);
        c.filter = text_or_none(row["filter"]);
        c.gain = number_or_none(row["gain"]);
        c.offset = number_or_none(row["offset"]);
        c.ccd_temp = number_or_none(row["ccd_temp"]);
        c.set_temp = number_or_none(row["set_temp"]);
        c.xbin = whole_or_none(row["xbin"]);
        c.ybin = whole_or_none(row["ybin"]);
        c.date_obs = text_or_none(row["date_obs"]);
        c.file_size = whole_or_none(row["file_size"]);
        out.push_back(std::move(c));
    }
    return out;
}

long long Database::count_images_without_hash() {
    // Records with no side row count as having no hash.
    return count_where(*this, "f.hash IS NULL");
}

std::vector<DuplicateSet> Database::duplicate_images() {
    // The subquery finds the (hash, size) pairs held by more than one existing record; the outer
    // ordering puts each pair's rows next to each other, in ascending id.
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
        // Because rows arrive sorted by hash and then size, a new set starts whenever either one
        // changes. For example, (h1, 10, id 4), (h1, 10, id 9), (h2, 7, id 2) give the sets [4, 9]
        // and [2].
        if (sets.empty() || sets.back().content.digest != digest ||
            sets.back().content.size != size)
            sets.push_back({{size, digest}, {}});
        sets.back().frames.push_back({row["id"].get<long long>(), text_or_empty(row["file"]),
                                      text_or_empty(row["object_name"]),
                                      text_or_none(row["imagetyp"]),
                                      text_or_none(row["date_obs"])});
    }
    // Orders the sets by their lowest id, so in the example [2] comes before [4, 9]; front()
    // always exists because a set is only made when a row is pushed into it.
    std::sort(sets.begin(), sets.end(), [](const DuplicateSet& a, const DuplicateSet& b) {
        return a.frames.front().id < b.frames.front().id;
    });
    return sets;
}

long long Database::set_rejected(const std::vector<long long>& ids, bool rejected) {
    // All the flags are written inside one transaction.
    Transaction tx(*this);
    long long found = 0;
    for (long long id : ids) {
        // An id with no image record gets no side row and is not counted; an id listed twice is
        // counted twice.
        if (query_one("SELECT 1 AS hit FROM images WHERE id = ?", {id}).is_null()) continue;
        ++found;
        execute(
            "INSERT INTO image_facts (image_id, rejected) VALUES (?, ?)"
            " ON CONFLICT(image_id) DO UPDATE SET rejected = excluded.rejected",
            {id, rejected ? 1 : 0});
    }
    tx.commit();
    return found;
}

std::vector<long long> Database::rejected_image_ids() {
    std::vector<long long> ids;
    // The join leaves out side rows whose image record no longer exists.
    for (const auto& row : query("SELECT f.image_id FROM image_facts f JOIN images i ON"
                                 " i.id = f.image_id WHERE f.rejected != 0 ORDER BY f.image_id"))
        ids.push_back(row["image_id"].get<long long>());
    return ids;
}

void Database::set_image_run(long long img_id, const std::string& run_id) {
    // Only run_id changes when the side row already exists.
    execute(
        "INSERT INTO image_facts (image_id, run_id) VALUES (?, ?)"
        " ON CONFLICT(image_id) DO UPDATE SET run_id = excluded.run_id",
        {img_id, run_id});
}

std::vector<long long> Database::images_of_run(const std::string& run_id) {
    std::vector<long long> ids;
    // The join leaves out side rows whose record is gone, and the ids come in ascending order.
    for (const auto& row : query("SELECT f.image_id FROM image_facts f JOIN images i ON"
                                 " i.id = f.image_id WHERE f.run_id = ? ORDER BY f.image_id",
                                 {run_id}))
        ids.push_back(row["image_id"].get<long long>());
    return ids;
}

}  // namespace gw
