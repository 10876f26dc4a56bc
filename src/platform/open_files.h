#pragma once

namespace gw::platform {

// Raises the process's soft limit of open files to its hard limit, so that a crowd of held
// connections does not starve the server of descriptors; does nothing where there is no such
// limit to raise.
void raise_open_file_limit();

}  // namespace gw::platform
