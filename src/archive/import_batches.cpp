/*
 * Sums up the results of one ingest call into import batches and records them. There is one batch
 * per object slug, session folder and frame type, holding a file count, the total exposure and the
 * earliest observation date. Batches keep the order in which their key first appears.
 */
#include <map>
#include <tuple>

#include "archive/archive.h"
#include "archive/ingest.h"
#include "common/timeutil.h"
#include "common/utf8_path.h"
#include "store/database.h"

namespace gw {

namespace {

std::vector<ImportBatch> batches_of(const std::vector<IngestResult>& results,
                                    const std::string& created_at, const std::string& image_dir,
                                    const std::optional<std::string>& run_id) {
    std::vector<ImportBatch> batches;
    // Maps each key to its batch's position in the vector.
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> index;
    for (const IngestResult& r : results) {
        // Refused uploads count toward no batch.
        if (!r.ok) continue;
        // An empty frame type counts as light.
        const std::string frame = r.imagetyp.empty() ? "light" : r.imagetyp;
        auto found = index.find({r.slug, r.session, frame});
        if (found == index.end()) {
            ImportBatch b;
            b.created_at = created_at;
            b.slug = r.slug;
            b.session = r.session;
            b.frame = frame;
            b.object_id = r.object_id;
            // Without an object name, the slug stands in.
            b.object_name = r.object_name.empty() ? r.slug : r.object_name;
            b.image_dir = image_dir;
            b.run_id = run_id;
            found = index.emplace(std::make_tuple(r.slug, r.session, frame), batches.size()).first;
            batches.push_back(std::move(b));
        }
        ImportBatch& b = batches[found->second];
        ++b.n_files;
        // Frames without an exposure add nothing to the total.
        if (r.exposure) b.total_exposure += *r.exposure;
        // Keeps the lexically smallest non-empty date text.
        if (r.date_obs && !r.date_obs->empty() && (!b.first_obs || *r.date_obs < *b.first_obs))
            b.first_obs = r.date_obs;
    }
    return batches;
}

}  // namespace

void Archive::record_imports(const std::vector<IngestResult>& results,
                             const std::filesystem::path& folder,
                             const std::optional<std::string>& run_id) {
    // One timestamp is taken per call and shared by every batch it records.
    for (const ImportBatch& b : batches_of(results, utc_now_iso(), utf8_of(folder), run_id)) {
        // Batches of a named run go through merge_import_batch; other batches go through
        // add_import_batch.
        if (run_id)
            db_.merge_import_batch(b);
        else
            db_.add_import_batch(b);
    }
}

}  // namespace gw
