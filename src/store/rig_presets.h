#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "common/json.h"

namespace gw {

class Database;

// Ready-made rigs offered by the picker: all-in-one smart telescopes. Sensor sizes are the
// imaging area (pixel count times pixel pitch) in millimetres.
struct RigPreset {
    std::string_view name;
    double focal_mm;
    double sensor_w;
    double sensor_h;
};

inline constexpr std::array<RigPreset, 6> DEFAULT_RIGS{{
    {"ZWO Seestar S50", 250.0, 5.57, 3.13},
    {"ZWO Seestar S30", 150.0, 5.57, 3.13},
    {"ZWO Seestar S30 Pro", 150.0, 11.14, 6.26},
    {"DwarfLab DWARF 3", 150.0, 7.68, 4.32},
    {"DwarfLab DWARF mini", 150.0, 5.57, 3.13},
    {"DwarfLab DWARF II", 100.0, 5.6, 3.18},
}};

// Set by earlier releases when they copied the presets into the rig table.
inline constexpr const char* SEEDED_FLAG = "rigs_preset_seeded";
// Set once the copies of those releases have been removed.
inline constexpr const char* CLEANED_FLAG = "rigs_preset_cleaned";

// Field of view in arcminutes along one sensor side, rounded to 0.1 (exact value, ties to even).
// Throws std::domain_error for a focal length of 0.
double fov_arcmin(double focal_mm, double sensor_mm);

// A camera's pixel size in micrometres: a finite number above 0 and at most MAX_PIXEL_UM (real
// sensors have a few micrometres; the bound catches a size typed in the wrong unit).
inline constexpr double MAX_PIXEL_UM = 100.0;
bool pixel_size_ok(const Json& pixel_um);

// The picker list: name, focal_mm, sensor_w, sensor_h, fov_w, fov_h per preset, in table order.
Json presets_payload();

// The preset whose name equals `name` after trimming and lower-casing both (null counts as "").
std::optional<RigPreset> preset_by_name(const Json& name);

// Removes, once per database, the exact preset copies that earlier releases added to the rig
// table; gives how many went.
int remove_seeded_once(Database& db);

}  // namespace gw
