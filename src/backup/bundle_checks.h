#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "backup/backup.h"
#include "common/json.h"

namespace gw {

// Checks of a setup bundle that refuse it (ImportRefused) before anything is touched.

// Two entries of one part (sites, rigs, panoramas, custom targets, images) with the same id: one
// would replace the other's record and leave a file behind without it.
void refuse_duplicate_ids(const Json& doc);

// The member "target_lists", when present: an array of lists, each an object with a non-empty
// text `name`, text `created_at` (optional) and an array `entries` (optional) of objects with a
// non-empty text `object_id`, each object at most once per list, and optional texts `note` and
// `added_at`. Anything else is refused with a message that names the faulty place.
void check_target_lists(const Json& doc);

// The bytes of restored files that a bundle of `bundle_bytes` may unpack to.
std::uint64_t restore_allowance(std::uint64_t bundle_bytes, const ImportLimits& limits);
[[noreturn]] void refuse_expansion(std::uint64_t allowance);

// Refuses a restore of `need` bytes into `folder` (or below it, not yet created) when its disk
// has less free space.
void check_free_space(const std::filesystem::path& folder, std::uint64_t need,
                      const ImportLimits& limits);

}  // namespace gw
