#include <mutex>

#include "archive/imglib.h"
#include "store/database.h"

namespace gw {

// Kept under the catalogue's generation, which every change of its rows (custom targets
// included) moves. The generation is read before the catalogue, so a change made while building
// shows as a different generation on the next call and forces a rebuild.
std::shared_ptr<const Resolver> catalog_resolver(Database& db) {
    struct Cached {
        const Database* db = nullptr;
        long long generation = -1;
        std::shared_ptr<const Resolver> resolver;
    };
    static std::mutex guard;
    static Cached cached;

    const long long generation = db.catalog_generation();
    {
        std::lock_guard hold(guard);
        if (cached.resolver && cached.db == &db && cached.generation == generation)
            return cached.resolver;
    }
    auto resolver = build_resolver(db.all_objects(true));
    std::lock_guard hold(guard);
    cached = {&db, generation, resolver};
    return resolver;
}

}  // namespace gw
