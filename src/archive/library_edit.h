#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace gw {

class Database;

enum class EditOutcome { done, not_found, not_moved };

// Moves the files of the unresolved object `name` (its records named alike, and its object
// folder) into the object folder of `new_name`, then runs `update` (the records' change). When
// `update` throws, the files go back. not_found when no unresolved record has that name;
// not_moved (logged, nothing changed) when the files could not be moved. Takes the archive's
// gate and lock, so it waits for an ingest or re-index that is running.
EditOutcome move_unresolved(Database& db, const std::string& name, const std::string& new_name,
                            const std::function<void()>& update);

}  // namespace gw
