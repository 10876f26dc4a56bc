#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gw {

// What tells two frames' bytes apart: their length and their XXH3-128 digest (32 lowercase hex
// digits). Equal length and digest count as the same frame.
struct ContentHash {
    std::uint64_t size = 0;
    std::string digest;
};

// An image record and the stored path of its file.
struct StoredFrame {
    long long id = 0;
    std::string file;
};

// A record whose side facts are not all known yet.
struct PendingFrame {
    long long id = 0;
    std::string file;
    std::string imagetyp;  // as recorded; "light" when none
    bool needs_hash = false;
    bool needs_header = false;
};

// A calibration frame with the facts it is grouped by.
struct CalibrationFrame {
    long long id = 0;
    std::string file;
    std::string calib_type;  // bias, dark, flat or dark-flat
    std::optional<double> exposure;
    std::optional<std::string> filter;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> ccd_temp;
    std::optional<double> set_temp;
    std::optional<long long> xbin;
    std::optional<long long> ybin;
    std::optional<std::string> date_obs;
    std::optional<long long> file_size;
};

// One frame of a set of records whose files hold the same bytes.
struct DuplicateFrame {
    long long id = 0;
    std::string file;
    std::string object_name;
    std::optional<std::string> imagetyp;
    std::optional<std::string> date_obs;
};

struct DuplicateSet {
    ContentHash content;
    std::vector<DuplicateFrame> frames;  // ascending id; two or more
};

}  // namespace gw
