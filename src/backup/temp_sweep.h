#pragma once
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace gw {

// Spools of the backup endpoints, beside the database: prefix, 32 hexadecimal digits, ".zip".
inline constexpr std::string_view EXPORT_SPOOL_PREFIX = ".export-";
inline constexpr std::string_view IMPORT_SPOOL_PREFIX = ".import-";

// True for a name that an export or import spool carries.
bool is_backup_spool_name(std::string_view name);

// Removes what an export or import killed half-way left behind: the spools in `spool_folder`,
// and the restore temporaries anywhere below each of `restore_roots` (a restore writes them
// beside their targets, in any subfolder). Gives the number of files removed. Run at start,
// before any request can create new ones.
std::size_t sweep_backup_temps(const std::filesystem::path& spool_folder,
                               const std::vector<std::filesystem::path>& restore_roots);

}  // namespace gw
