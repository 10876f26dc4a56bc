#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace gw {

// "instance.json" in the data folder: {"port": <port>, "pid": <process id>} while an instance runs.
std::filesystem::path instance_file_path();

// Writes the file, replacing an earlier one; a failure to write is ignored.
void write_instance_file(long long port);
// Removes the file; a missing file or a failure to remove it is ignored.
void clear_instance_file();

// "http://127.0.0.1:<port>" when the instance named by the file answers GET /api/state with a 2xx
// status within 2 seconds (redirects followed). On any failure the file is removed and absent
// given.
std::optional<std::string> existing_instance_url();

}  // namespace gw
