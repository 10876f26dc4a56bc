#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json_depth.h"

namespace gw {

class Database;

// The largest member the import reads, and the smaller cap of the setup document.
inline constexpr std::uint64_t MAX_MEMBER_BYTES = 1ull << 30;
inline constexpr std::uint64_t MAX_SETUP_JSON_BYTES = 64ull << 20;
// Members are copied out of the archive in pieces of this size.
inline constexpr std::size_t MEMBER_CHUNK = 1u << 20;
// The upload that carries an import.
inline constexpr std::uint64_t MAX_IMPORT_UPLOAD = 2ull << 30;
// The restored files may be this many times larger than the bundle, and at least
// MIN_RESTORE_ALLOWANCE: far above what pictures and frames compress to, far below a zip bomb.
inline constexpr std::uint64_t MAX_EXPANSION_RATIO = 100;
inline constexpr std::uint64_t MIN_RESTORE_ALLOWANCE = 64ull << 20;
// setup.json holds request-body values (a panorama's strokes) two levels deeper than a request
// does: inside the document and inside the panorama's entry.
inline constexpr std::size_t MAX_SETUP_JSON_DEPTH = MAX_JSON_DEPTH + 2;

inline constexpr std::string_view SETUP_MEMBER = "setup.json";
inline constexpr std::string_view PANOS_PREFIX = "panos/";
inline constexpr std::string_view LIBRARY_PREFIX = "library/";

// Where the files of a setup live on this PC besides the database.
struct SetupFolders {
    std::filesystem::path panos;  // the panorama pictures
};

// The bundle is refused as it stands (not a ZIP, not ours, unsafe names, a member too large or
// damaged): nothing was changed.
struct ImportRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The safety copy of the current setup could not be written: nothing was changed.
struct SafetyCopyFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A restored file or folder could not be written (the failure's own text).
struct RestoreWriteFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Caps of the import, lowered by tests. `member` caps each panorama picture; frames of the
// library are bounded only by the whole restore's allowance, as the archive takes frames of any
// size. `free_bytes` stands for the free space of the disks restored to (absent: ask them).
struct ImportLimits {
    std::uint64_t member = MAX_MEMBER_BYTES;
    std::uint64_t setup_json = MAX_SETUP_JSON_BYTES;
    std::uint64_t expansion_ratio = MAX_EXPANSION_RATIO;
    std::uint64_t min_allowance = MIN_RESTORE_ALLOWANCE;
    std::optional<std::uint64_t> free_bytes = std::nullopt;
};

// What an export holds.
struct ExportOptions {
    // false: the setup only (settings, sites, rigs, panoramas with their pictures, own
    // targets), without image records and frames, marked "setup_only" in the document.
    bool frames = true;
    // Asked while the archive is written (between pieces of its members); true stops the
    // export with ExportStopped, the partly written archive gone.
    std::function<bool()> stop;
};
// The export was stopped through ExportOptions::stop.
struct ExportStopped : std::runtime_error {
    ExportStopped() : std::runtime_error("export stopped") {}
};
// The outcome of an export: its size, and the members left out because their file could not be
// read or the ZIP writer refused their name (also listed in the document's "omitted").
struct ExportReport {
    std::uint64_t size = 0;
    Json omitted = Json::array();
};
// The document member "setup_only": true in a setup-only export.
inline constexpr const char* SETUP_ONLY_KEY = "setup_only";

// The setup document: app mark, version, export time and the user's records.
Json build_setup_document(Database& db, bool frames = true);
// "2025-03-01T21:04:05.123456+00:00", the fraction left out when it is zero.
std::string exported_at_text(std::int64_t epoch_micros);

// Writes the setup export into the file `target` (replacing it once complete); gives its size.
// Frame files are opened one at a time as the archive is written. Throws on failure.
std::uint64_t export_zip_to(Database& db, const std::filesystem::path& target,
                            const SetupFolders& folders);
// The same with options, giving the report. A member that cannot be written is left out and
// reported rather than failing the whole export.
ExportReport export_setup_zip(Database& db, const std::filesystem::path& target,
                              const ExportOptions& options, const SetupFolders& folders);

// "gloamwick.backup-auto.zip" beside "gloamwick.db".
std::filesystem::path safety_copy_path(const Database& db);
// Writes the setup export to a temporary file beside `dest`, syncs it and renames it over
// `dest`, so that a failure leaves the previous copy whole. Throws on failure.
std::filesystem::path write_safety_copy(Database& db, const std::filesystem::path& dest,
                                        const SetupFolders& folders, bool frames = true);

// Restores a setup export from a ZIP file or from its bytes; gives the summary. Every member is
// checked and every restored file written beside its target before the records are replaced,
// so a refused or failing import leaves the database and the files as they were.
// Throws ImportRefused, SafetyCopyFailed, RestoreWriteFailed, or the database's error.
Json apply_import_zip(Database& db, const std::filesystem::path& source, const ImportLimits& limits,
                      const SetupFolders& folders);
Json apply_import_zip_bytes(Database& db, std::string_view bytes, const ImportLimits& limits,
                            const SetupFolders& folders);

}  // namespace gw
