/*
 * Deletes what an interrupted export, import or restore left behind and returns how many files
 * were removed. Spool names are matched in a single folder, while restore temporary files are
 * looked for through each whole root tree. Only regular files are deleted, and an error ends a
 * walk without throwing.
 */
#include "backup/temp_sweep.h"

#include <algorithm>
#include <string>

#include "backup/restore_stage.h"
#include "common/utf8_path.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t SPOOL_HEX_DIGITS = 32;

// Only lowercase digits match, so a name with an uppercase hex digit is not treated as a spool.
bool is_lower_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool remove_file(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_regular_file(ec) && fs::remove(entry.path(), ec);
}

}  // namespace

bool is_backup_spool_name(std::string_view name) {
    for (const auto prefix : {EXPORT_SPOOL_PREFIX, IMPORT_SPOOL_PREFIX}) {
        if (!name.starts_with(prefix) || !name.ends_with(".zip")) continue;
        // For ".export-" plus 32 digits plus ".zip" (44 characters), the digits run from offset 8
        // for 44 − 8 − 4 = 32 characters.
        const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (digits.size() == SPOOL_HEX_DIGITS && is_lower_hex(digits)) return true;
    }
    return false;
}

std::size_t sweep_backup_temps(const fs::path& spool_folder,
                               const std::vector<fs::path>& restore_roots) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(spool_folder, ec), end; !ec && it != end; it.increment(ec))
        if (is_backup_spool_name(utf8_of(it->path().filename())) && remove_file(*it)) ++removed;
    // Links are not followed: nothing outside the roots is touched.
    for (const auto& root : restore_roots) {
        std::error_code walk_ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            walk_ec);
        // An error ends the walk of this root only; the remaining roots are still swept.
        for (const fs::recursive_directory_iterator end; !walk_ec && it != end;
             it.increment(walk_ec))
            if (is_restore_temp_name(utf8_of(it->path().filename())) && remove_file(*it)) ++removed;
    }
    return removed;
}

}  // namespace gw
