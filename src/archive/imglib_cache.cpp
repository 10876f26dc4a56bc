#include <mutex>

#include "archive/imglib.h"
#include "store/database.h"

namespace gw {

// The catalogue changes only through custom targets and the advanced table's generation; the
// curated rows are fixed at start-up. The key is read before the catalogue, so a change made
// while building shows as a different key on the next call and forces a rebuild.
std::shared_ptr<const Resolver> catalog_resolver(Database& db) {
    struct Cached {
        const Database* db = nullptr;
        long long generation = -1;
        std::string customs;
        std::shared_ptr<const Resolver> resolver;
    };
    static std::mutex guard;
    static Cached cached;

    const long long generation = db.advanced_generation();
    std::string customs = db.customs().dump();
    {
        std::lock_guard hold(guard);
        if (cached.resolver && cached.db == &db && cached.generation == generation &&
            cached.customs == customs)
            return cached.resolver;
    }
    auto resolver = build_resolver(db.all_objects(true));
    std::lock_guard hold(guard);
    cached = {&db, generation, std::move(customs), resolver};
    return resolver;
}

}  // namespace gw
