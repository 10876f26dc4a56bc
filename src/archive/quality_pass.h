#pragma once
#include <atomic>
#include <cstddef>

namespace gw {

class Database;

// Measures every light frame that has no quality yet (other records are marked skipped), one
// file at a time, without the archive's lock while the pixels are read and measured (an upload
// goes on meanwhile); the result is kept only when the record still names that file. A frame
// whose file cannot be read now is tried again at the next round. Gives how many it measured;
// ends early once `stop` is true.
std::size_t measure_missing_frames(Database& db, const std::atomic<bool>& stop);

}  // namespace gw
