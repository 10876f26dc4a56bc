#pragma once
#include <optional>
#include <string>

namespace gw {

// What the stars of a light frame say of it, measured once its file is in the archive.
struct FrameQuality {
    std::string status;  // "ok", "no stars found" or "cannot measure"
    long long stars = 0;
    std::optional<double> hfr_px;          // median half-flux radius of the stars, pixels
    std::optional<double> fwhm_px;         // median full width at half maximum, pixels
    std::optional<double> background;      // the sky level, in the frame's data units
    std::optional<double> background_rms;  // its noise
};

namespace quality_status {
inline constexpr const char* OK = "ok";
inline constexpr const char* NO_STARS = "no stars found";
inline constexpr const char* CANNOT = "cannot measure";
// A record that is no light frame: never measured.
inline constexpr const char* SKIPPED = "skipped";
}  // namespace quality_status

}  // namespace gw
