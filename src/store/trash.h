#pragma once
#include <optional>
#include <string>

namespace gw {

// One delete: the frames it took out of the archive, kept until the trash is emptied.
struct TrashEntry {
    long long id = 0;
    std::string created_at;  // UTC "YYYY-MM-DDTHH:MM:SS"
    std::string label;       // what was deleted, in words
    std::string state;       // moving, done, restoring or emptying
    long long n_frames = 0;
};

// A frame of an entry: its record's id and stored path (none when the record had no file), and
// where an undo under way puts it back.
struct TrashFrame {
    long long image_id = 0;
    std::optional<std::string> file;
    std::optional<std::string> restore_to;
};

namespace trash_state {
inline constexpr const char* MOVING = "moving";
inline constexpr const char* DONE = "done";
inline constexpr const char* RESTORING = "restoring";
inline constexpr const char* EMPTYING = "emptying";
}  // namespace trash_state

}  // namespace gw
