#pragma once
#include <optional>
#include <string>
#include <vector>

#include "store/frame_content.h"

namespace gw {

// Calibration frames that can stand in for one another: one type, exposure, filter (flats and
// dark-flats), gain and offset, sensor temperature and binning, taken in one night.
struct CalibrationGroup {
    std::string type;  // bias, dark, dark-flat or flat
    std::optional<double> exposure;
    std::optional<std::string> filter;
    std::optional<double> gain;
    std::optional<double> offset;
    // The cooler's set point, else the measured sensor temperature to the nearest degree.
    std::optional<double> temperature;
    std::optional<long long> xbin;
    std::optional<long long> ybin;
    std::optional<std::string> night;  // YYYY-MM-DD of the evening (a frame before noon: the day
                                       // before); none for undated frames
    long long bytes = 0;
    std::vector<long long> ids;  // ascending
};

// The groups in the order bias, dark, dark-flat, flat, then exposure, filter, gain, offset,
// temperature, binning and night, each missing value first.
std::vector<CalibrationGroup> group_calibration(const std::vector<CalibrationFrame>& frames);

}  // namespace gw
