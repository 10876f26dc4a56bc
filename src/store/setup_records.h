#pragma once
#include <optional>
#include <string>

#include "common/json.h"

namespace gw {

// The user's setup as the store keeps it: one member per column, in the tables' column order.
//
// Number columns stay `Json`, the value as SQLite gives it back. The routes store only numbers
// there, but a restored setup bundle stores its members as they are, and SQLite keeps what a
// REAL or INTEGER column cannot read as a number: text in a REAL column, a real or text in an
// INTEGER one. Each value is sent and exported as it is stored: a whole number in a REAL column
// as 52.0, a text as text.

struct Site {
    long long id = 0;
    std::string name;
    Json lat;
    Json lon;
    Json elev;                            // metres
    std::optional<std::string> timezone;  // IANA name; none: the display zone
    std::optional<std::string> pano_id;   // the site's horizon; none: flat
    bool operator==(const Site&) const = default;
};

struct Rig {
    long long id = 0;
    std::string name;
    Json focal_mm;
    Json sensor_w;
    Json sensor_h;
    Json fov_w;  // arcminutes
    Json fov_h;
    // Stored only after pixel_size_ok (a finite number in (0, 100]); none when unknown.
    std::optional<double> pixel_um;
    bool operator==(const Rig&) const = default;
};

struct Panorama {
    std::string id;
    std::string name;
    std::string file;  // under the panorama folder
    Json az_offset;
    Json alt_bottom;
    Json alt_top;
    // Stored JSON documents, parsed back: whatever an update or a bundle gave them.
    Json strokes;
    Json profile;
    Json profile_top;
    long long active = 0;  // 0 or 1 as every writer stores it
    std::string paint_mode;
    Json fov;
    bool operator==(const Panorama&) const = default;
};

}  // namespace gw
