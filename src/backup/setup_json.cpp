/*
 * Converts sites, rigs and panoramas to JSON objects with one member per record field, under the
 * field's own name; optional fields go through opt_json.
 */
#include "backup/setup_json.h"

#include "common/json_values.h"

namespace gw {

void to_json(Json& out, const Site& site) {
    out = Json{{"id", site.id},
               {"name", site.name},
               {"lat", site.lat},
               {"lon", site.lon},
               {"elev", site.elev},
               {"timezone", opt_json(site.timezone)},
               {"pano_id", opt_json(site.pano_id)}};
}

void to_json(Json& out, const Rig& rig) {
    out = Json{{"id", rig.id},
               {"name", rig.name},
               {"focal_mm", rig.focal_mm},
               {"sensor_w", rig.sensor_w},
               {"sensor_h", rig.sensor_h},
               {"fov_w", rig.fov_w},
               {"fov_h", rig.fov_h},
               {"pixel_um", opt_json(rig.pixel_um)}};
}

// Values are copied as they are, with no conversion; the "file" member is the name the ZIP export
// uses to look for a panorama's picture.
void to_json(Json& out, const Panorama& panorama) {
    out = Json{{"id", panorama.id},
               {"name", panorama.name},
               {"file", panorama.file},
               {"az_offset", panorama.az_offset},
               {"alt_bottom", panorama.alt_bottom},
               {"alt_top", panorama.alt_top},
               {"strokes", panorama.strokes},
               {"profile", panorama.profile},
               {"profile_top", panorama.profile_top},
               {"active", panorama.active},
               {"paint_mode", panorama.paint_mode},
               {"fov", panorama.fov}};
}

}  // namespace gw
