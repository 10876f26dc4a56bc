#pragma once
#include <filesystem>

namespace gw::platform {

// The running executable, symbolic links resolved.
std::filesystem::path executable_path();

// The current user's home directory as the system reports it.
std::filesystem::path home_dir();

// Binds standard output and standard error to the null device when they are not open.
void ensure_std_streams();

}  // namespace gw::platform
