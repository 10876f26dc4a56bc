#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"

namespace gw {

// The archive folder's layout: object folder / session folder / frame-type folder / frame file.

inline constexpr std::uint64_t MAX_INGEST_BYTES = 1073741824;  // largest frame accepted (1 GiB)
inline constexpr std::size_t HEADER_READ = 1500000;  // bytes of a frame held to read its header
inline constexpr std::size_t COPY_CHUNK = 65536;     // size of each further piece of a frame

// Frame type -> frame-type folder, in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> FRAME_TYPES = {{
    {"light", "lights"},
    {"bias", "bias"},
    {"dark", "darks"},
    {"flat", "flats"},
}};
// Frame-type folder -> frame type.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> FRAME_DIRS = {{
    {"lights", "light"},
    {"bias", "bias"},
    {"darks", "dark"},
    {"flats", "flat"},
}};

// Folder of a frame type ("lights" for anything unknown).
std::string_view frame_folder(std::string_view frame_type);
// Frame type of a frame-type folder; no value unless the name is exactly one of the four.
std::optional<std::string_view> frame_of_folder(std::string_view folder);

// Longest file or folder name the program makes, in bytes: what Linux and macOS file systems
// allow (NTFS counts UTF-16 units, never more than the UTF-8 bytes).
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// A path segment every safe-path check accepts and every system can hold: a reserved device
// name ("con", "aux.fit", "COM1") gets an underscore after its stem, trailing dots or blanks an
// underscore, control characters (NUL, 0x01-0x1F, DEL), slashes and the characters Windows refuses
// in names (: * ? " < > |) become underscores on every system, so that an archive moves between
// systems (on NTFS "x:y.fits" would be a hidden stream), and a name that is nothing but dots and
// blanks becomes
// "_". Other names pass unchanged.
std::string safe_segment(std::string_view name);

// Object folder name: ASCII letters, digits, blanks, '_' and '-' kept, blanks trimmed at both
// ends, "misc" when nothing is left; then made a safe segment.
std::string obj_slug(std::string_view name);

// Frame type of an IMAGETYP value (any JSON value; null counts as empty).
std::string classify_frame(const Json& imagetyp);

// Moves a file within the archive: a rename within one file system, a copy (then the source
// removed) where a folder lives on another one. Throws std::filesystem::filesystem_error.
void move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// "YYYY-MM-DD_HHMM" of a timestamp in the computer's local time zone; "undated" for no value.
std::string session_folder_name(std::optional<double> epoch_seconds);

}  // namespace gw
