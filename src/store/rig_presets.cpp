/*
 * Supplies the rig preset table to the picker with computed fields of view, and finds presets by
 * name. It also removes, once per database, the rig rows that match a preset exactly. fov_arcmin
 * gives twice atan(half the sensor over the focal length), in arcminutes rounded to a tenth.
 */
#include "store/rig_presets.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "common/numfmt.h"
#include "common/text.h"
#include "store/database.h"
#include "store/text_form.h"

namespace gw {
namespace {

// Numbers and numeric text (trimmed first) both count; anything else gives no value.
std::optional<double> as_real(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return parse_double(trim(v.get<std::string>()));
    return std::nullopt;
}

bool same_optics(const Rig& rig, const RigPreset& p) {
    const auto focal = as_real(rig.focal_mm);
    const auto w = as_real(rig.sensor_w);
    const auto h = as_real(rig.sensor_h);
    // Exact equality, so a seeded copy whose focal length or sensor was edited stays.
    return focal && w && h && *focal == p.focal_mm && *w == p.sensor_w && *h == p.sensor_h;
}

}  // namespace

double fov_arcmin(double focal_mm, double sensor_mm) {
    if (focal_mm == 0) throw std::domain_error("focal length must not be zero");
    // S50 width: atan(5.57 / 2 / 250) is about 0.638 degrees, and 2 × 0.638 × 60 rounds to 76.6
    // arcminutes.
    const double degrees = std::atan(sensor_mm / 2.0 / focal_mm) / (std::numbers::pi / 180.0);
    return round_to(2.0 * degrees * 60.0, 1);
}

bool pixel_size_ok(const Json& pixel_um) {
    if (!pixel_um.is_number()) return false;
    const double v = pixel_um.get<double>();
    return std::isfinite(v) && v > 0 && v <= MAX_PIXEL_UM;
}

Json presets_payload() {
    Json out = Json::array();
    for (const auto& p : DEFAULT_RIGS) {
        Json rec = Json::object();
        rec["name"] = p.name;
        rec["focal_mm"] = p.focal_mm;
        rec["sensor_w"] = p.sensor_w;
        rec["sensor_h"] = p.sensor_h;
        rec["fov_w"] = fov_arcmin(p.focal_mm, p.sensor_w);
        rec["fov_h"] = fov_arcmin(p.focal_mm, p.sensor_h);
        out.push_back(std::move(rec));
    }
    return out;
}

std::optional<RigPreset> preset_by_name(const Json& name) {
    const std::string key = to_lower(trim(text_form(name)));
    for (const auto& p : DEFAULT_RIGS)
        if (to_lower(trim(p.name)) == key) return p;
    return std::nullopt;
}

int remove_seeded_once(Database& db) {
    // The lock is held from the flag check to the flag write, so two concurrent callers cannot
    // both run the removal.
    std::lock_guard hold(db.lock());
    if (is_truthy(db.setting(CLEANED_FLAG))) return 0;
    int removed = 0;
    if (is_truthy(db.setting(SEEDED_FLAG))) {
        for (const auto& rig : db.rigs()) {
            const auto preset = preset_by_name(rig.name);
            if (!preset || !same_optics(rig, *preset)) continue;
            db.delete_rig(rig.id);
            ++removed;
        }
    }
    // The flag is set even when nothing was seeded, so a database without seeded rigs is not
    // checked again either.
    db.set_setting(CLEANED_FLAG, 1);
    return removed;
}

}  // namespace gw
