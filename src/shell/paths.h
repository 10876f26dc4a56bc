#pragma once
#include <filesystem>
#include <optional>

namespace gw {

// Where the program's files live. A packaged install keeps everything beside the executable;
// a run from the source tree uses the tree's root (see README, "Where files live").
std::filesystem::path app_base_dir();
std::filesystem::path resource_dir();
std::filesystem::path static_dir();
// "data": the database, caches, spools and the instance file.
std::filesystem::path data_dir();
// "panos" in the data folder: the panorama pictures.
std::filesystem::path panorama_dir();
std::filesystem::path logs_dir();
// Creates the data, panorama and logs folders where they are missing, with their parents; once,
// at start. Throws filesystem_error when they cannot be made.
void make_app_dirs();
std::filesystem::path default_archive_dir();

// Test seam: while set, the base directory (data, logs) is this folder instead.
void set_base_dir_override(std::optional<std::filesystem::path> base);

}  // namespace gw
