/*
 * Records the import history in import_batches and reads it back. add_import_batch inserts one
 * row, repairing UTF-8 in the names and folders and rounding the exposure to a tenth of a second.
 * merge_import_batch folds a batch that has a run id into the earliest row with the same run,
 * slug, session and frame, summing its counts, and inserts a row when there is none.
 * import_batches lists rows newest first.
 */
#include <vector>

#include "common/json_values.h"
#include "common/numfmt.h"
#include "common/unicode.h"
#include "store/database.h"

namespace gw {

namespace {

// Names from headers and uploads may not be valid UTF-8; the history must always serialise.
std::optional<std::string> repaired(const std::optional<std::string>& text) {
    // Keeps an absent value absent instead of turning it into repaired empty text.
    return text ? std::optional(repair_utf8(*text)) : std::nullopt;
}

// A null file count or exposure reads as 0; the id must be an integer, since get<long long> throws
// otherwise.
ImportBatch batch_of(const Json& row) {
    ImportBatch b;
    b.id = row["id"].get<long long>();
    b.created_at = text_or_empty(row["created_at"]);
    b.object_id = text_or_none(row["object_id"]);
    b.object_name = text_or_empty(row["object_name"]);
    b.slug = text_or_empty(row["slug"]);
    b.session = text_or_empty(row["session"]);
    b.frame = text_or_empty(row["frame"]);
    b.n_files = whole_or_none(row["n_files"]).value_or(0);
    b.total_exposure = number_or_none(row["total_exposure"]).value_or(0.0);
    b.first_obs = text_or_none(row["first_obs"]);
    b.image_dir = text_or_empty(row["image_dir"]);
    b.run_id = text_or_none(row["run_id"]);
    return b;
}

}  // namespace

long long Database::add_import_batch(const ImportBatch& b) {
    Transaction tx(*this);
    execute(
        "INSERT INTO import_batches (created_at, object_id, object_name, slug, session, frame,"
        " n_files, total_exposure, first_obs, image_dir, run_id)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {b.created_at, opt_json(repaired(b.object_id)), repair_utf8(b.object_name),
         repair_utf8(b.slug), repair_utf8(b.session), b.frame, b.n_files,
         round_to(b.total_exposure, 1), opt_json(repaired(b.first_obs)), repair_utf8(b.image_dir),
         opt_json(b.run_id)});
    // Read straight after the INSERT and inside the same transaction, so it is this row's id.
    const long long id = last_insert_id();
    tx.commit();
    return id;
}

long long Database::merge_import_batch(const ImportBatch& b) {
    // Without a run id there is nothing to merge on, so each such batch gets its own row.
    if (!b.run_id) return add_import_batch(b);
    Transaction tx(*this);
    // Slug and session are repaired exactly as add_import_batch stores them, or a name with broken
    // UTF-8 would never match its own row.
    const Json row = query_one(
        "SELECT id, n_files, total_exposure, first_obs FROM import_batches"
        " WHERE run_id = ? AND slug = ? AND session = ? AND frame = ? ORDER BY id LIMIT 1",
        {*b.run_id, repair_utf8(b.slug), repair_utf8(b.session), b.frame});
    long long id = 0;
    if (row.is_null()) {
        // The first batch of this run for this folder and frame type becomes the row that later
        // batches fold into.
        id = add_import_batch(b);
    } else {
        id = row["id"].get<long long>();
        // For example, a stored row with 12 files and 30.0 s plus a batch of 5 files and 12.34 s
        // gives 17 files and 42.3 s.
        const long long n = row["n_files"].get<long long>() + b.n_files;
        const double stored = number_or_none(row["total_exposure"]).value_or(0.0);
        const auto stored_first = text_or_none(row["first_obs"]);
        // A stored non-empty first_obs is kept; the batch's value only fills a null or empty one.
        const Json first = stored_first && !stored_first->empty() ? Json(*stored_first)
                                                                  : opt_json(repaired(b.first_obs));
        execute(
            "UPDATE import_batches SET n_files = ?, total_exposure = ?, first_obs = ? WHERE id = ?",
            {n, round_to(stored + b.total_exposure, 1), first, id});
    }
    tx.commit();
    return id;
}

std::vector<ImportBatch> Database::import_batches(long long limit) {
    std::vector<ImportBatch> out;
    // A limit below 1 is raised to 1, so a limit of 0 still gives the newest row.
    for (const Json& row :
         query("SELECT * FROM import_batches ORDER BY id DESC LIMIT ?", {limit < 1 ? 1 : limit}))
        out.push_back(batch_of(row));
    return out;
}

}  // namespace gw
