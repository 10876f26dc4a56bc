/*
 * Turns a parsed FITS header into the HeaderFacts kept for a frame. Each fact goes through
 * number_in, which takes only finite numbers inside a plausible range, so text, logicals and
 * absurd values leave the fact empty rather than wrong. Where cameras use different keywords,
 * first_number takes the first usable one in the order given.
 */
#include "archive/frame_facts.h"

#include <cmath>

#include "common/text.h"

namespace gw {

namespace {

// A finite number within [low, high], else no value (text, logicals and absurd values alike).
std::optional<double> number_in(const Json& header, const char* key, double low, double high) {
    const auto it = header.find(key);
    if (it == header.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < low || v > high) return std::nullopt;
    return v;
}

std::optional<long long> whole_in(const Json& header, const char* key, long long low,
                                  long long high) {
    const auto v = number_in(header, key, static_cast<double>(low), static_cast<double>(high));
    // A binning of 2.5 is rejected, not truncated. The range is checked in double first, so the
    // cast cannot overflow.
    if (!v || *v != std::floor(*v)) return std::nullopt;
    return static_cast<long long>(*v);
}

std::optional<double> first_number(const Json& header, std::initializer_list<const char*> keys,
                                   double low, double high) {
    for (const char* key : keys)
        if (auto v = number_in(header, key, low, high)) return v;
    return std::nullopt;
}

}  // namespace

bool is_dark_flat(const Json& imagetyp) {
    if (!imagetyp.is_string()) return false;
    std::string t;
    // Keeping only letters makes "Dark Flat", "dark_flat" and "FLAT-DARK" all read as darkflat or
    // flatdark.
    for (char c : to_lower(imagetyp.get<std::string>()))
        if (c >= 'a' && c <= 'z') t += c;
    return t.starts_with("darkflat") || t.starts_with("flatdark");
}

HeaderFacts header_facts(const Json& header, const std::string& frame_type) {
    HeaderFacts f;
    f.gain = first_number(header, {"GAIN", "EGAIN"}, 0, 1e6);
    f.offset = first_number(header, {"OFFSET", "BLKLEVEL"}, -1e6, 1e6);
    f.ccd_temp = first_number(header, {"CCD-TEMP", "CCD_TEMP", "SENSTEMP"}, -273.15, 200);
    f.set_temp = first_number(header, {"SET-TEMP", "SET_TEMP"}, -273.15, 200);
    f.xbin = whole_in(header, "XBINNING", 1, 64);
    f.ybin = whole_in(header, "YBINNING", 1, 64);
    // Width and height are read only when there are at least two axes; NAXIS 0 or 1 leaves both
    // empty.
    if (const auto naxis = whole_in(header, "NAXIS", 2, 999)) {
        f.width = whole_in(header, "NAXIS1", 1, 10'000'000);
        f.height = whole_in(header, "NAXIS2", 1, 10'000'000);
    }
    const auto imagetyp = header.find("IMAGETYP");
    // A dark-flat IMAGETYP wins over the filing type, so a dark flat filed as dark or flat is
    // still marked dark-flat. Light frames get no calibration type.
    if (imagetyp != header.end() && is_dark_flat(*imagetyp))
        f.calib_type = "dark-flat";
    else if (frame_type == "bias" || frame_type == "dark" || frame_type == "flat")
        f.calib_type = frame_type;
    return f;
}

}  // namespace gw
