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
