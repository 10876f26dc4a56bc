#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"

namespace gw {

class Database;

// Comparison form of a relative path: backslashes made forward slashes, lower-cased, so that
// letter case and the separator do not tell two files apart.
std::string norm_rel(std::string_view rel);

// Records every .fit/.fits file below the archive folder that no image record names yet,
// taking object and frame type from the folder layout where the file sits in it, else from its
// header. Gives {found, added, skipped, failed}. Adds records only: moves, renames and creates
// nothing. Call with an ArchiveUse held (archive_locks.h); it holds the archive lock throughout,
// so no ingest files a frame between the walk and the recording.
Json reindex_library(Database& db, const std::filesystem::path& archive);

}  // namespace gw
