#pragma once
#include <optional>
#include <string>

namespace gw {

// One row of the import history: the frames of one upload request (or of one import run, merged
// across its requests) that went into one object folder, session folder and frame type.
struct ImportBatch {
    long long id = 0;  // given by the store
    std::string created_at;
    std::optional<std::string> object_id;
    std::string object_name;
    std::string slug;     // the object folder
    std::string session;  // the session folder
    std::string frame;    // light, dark, flat or bias
    long long n_files = 0;
    double total_exposure = 0;  // seconds, stored to a tenth
    std::optional<std::string> first_obs;
    std::string image_dir;  // the archive folder the frames went into
    std::optional<std::string> run_id;
};

}  // namespace gw
