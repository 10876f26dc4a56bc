#pragma once
#include <vector>

#include "store/frame_content.h"

namespace gw {

class Database;

// The sets of two or more files in the archive that hold the same bytes, by their records: a
// record whose file has gone from the disk is left out, and records naming one file count once.
std::vector<DuplicateSet> duplicates_on_disk(Database& db);

}  // namespace gw
