#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace gw {

// True for the name of a file a restore writes before publishing it (".gwtmp-restore-" and 16
// hexadecimal digits); the start-up sweep removes those a killed run left.
bool is_restore_temp_name(std::string_view name);

// Restored files written beside their targets under temporary names, published by renames only
// once the whole restore has been read and the records committed. Until then nothing a user
// had is touched: dropping the stage removes the temporary files and the folders it created.
class RestoreStage {
  public:
    RestoreStage() = default;
    ~RestoreStage();
    RestoreStage(const RestoreStage&) = delete;
    RestoreStage& operator=(const RestoreStage&) = delete;

    // Writes one file for `target` from the pieces `fill` hands to its writer. A target staged
    // before is not written again. With `keep_existing`, a file standing at the target when the
    // stage is published is first moved beside it under a free name ("a.kept.fits",
    // "a.kept-2.fits") rather than replaced. Throws std::filesystem::filesystem_error on a write
    // failure and passes on whatever `fill` throws.
    using Writer = std::function<void(const char* data, std::size_t size)>;
    void stage(const std::filesystem::path& target, const std::function<void(const Writer&)>& fill,
               bool keep_existing = false);
    // Creates `dir` and its missing parents; the ones created go again on a rollback.
    void make_dirs(const std::filesystem::path& dir);
    // Renames every staged file over its target; gives the paths the kept files were moved to.
    // Throws on the first failure; the files not yet renamed are removed.
    std::vector<std::filesystem::path> publish();
    void rollback();

  private:
    struct Staged {
        std::filesystem::path temp, target;
        bool keep_existing = false;
    };
    std::vector<Staged> staged_;
    std::map<std::filesystem::path, bool> targets_;
    std::vector<std::filesystem::path> created_dirs_;
    bool published_ = false;
};

// The first path below `root` on the way to `root`/`rel` that is a symbolic link, if any.
std::optional<std::filesystem::path> link_on_the_way(const std::filesystem::path& root,
                                                     std::string_view rel);

}  // namespace gw
