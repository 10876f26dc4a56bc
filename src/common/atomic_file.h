#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace gw {

// A file that is never seen half-written: the bytes go to a temporary file in the target's
// folder, and commit() flushes it to disk and renames it over the target. A file that is not
// committed (an error, an exception, an abandoned request) is removed when the object ends.
class AtomicFile {
  public:
    // Creates the temporary file exclusively (never following a symbolic link); throws
    // std::filesystem::filesystem_error when it cannot.
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends bytes; throws filesystem_error on a write failure (disk full).
    void write(const char* data, std::size_t size);
    void write(std::string_view data) { write(data.data(), data.size()); }
    std::uint64_t size() const { return size_; }
    const std::filesystem::path& temp_path() const { return temp_; }
    const std::filesystem::path& target() const { return target_; }

    // Flushes, syncs and renames over the target (replacing it); throws on failure, after which
    // the temporary file is gone and the target is as it was.
    void commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

  private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    bool done_ = false;
};

// Writes `data` to `target` through an AtomicFile.
void write_file_atomic(const std::filesystem::path& target, std::string_view data);

// The prefix of every temporary name AtomicFile uses: ".gwtmp-". Start-up sweeps and folder walks
// recognise stale temporaries (left by a crash) by it.
inline constexpr std::string_view ATOMIC_TEMP_PREFIX = ".gwtmp-";
bool is_atomic_temp_name(std::string_view file_name);
// Removes stale temporaries directly inside `folder` (not below it); gives how many went.
std::size_t sweep_atomic_temps(const std::filesystem::path& folder);

// Removes a file if it is there, ignoring every failure: for spools and temporaries whose
// removal is a courtesy (a sweep at start catches what is left).
void remove_quietly(const std::filesystem::path& p);

}  // namespace gw
