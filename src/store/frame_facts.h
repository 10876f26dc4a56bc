#pragma once
#include <optional>
#include <string>

namespace gw {

// What a frame's header says about how it was taken, beyond the image record: the facts that
// tell calibration frames apart. A value the header lacks, or holds as text or out of all
// reason, is no value.
struct HeaderFacts {
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> ccd_temp;  // the sensor's measured temperature, degrees Celsius
    std::optional<double> set_temp;  // the cooler's set point
    std::optional<long long> xbin;
    std::optional<long long> ybin;
    std::optional<long long> width;  // pixels
    std::optional<long long> height;
    // "bias", "dark", "flat" or "dark-flat" for a calibration frame; none for a light.
    std::optional<std::string> calib_type;
};

}  // namespace gw
