#include "platform/open_files.h"

namespace gw::platform {

// Sockets are not counted against a descriptor limit on Windows.
void raise_open_file_limit() {}

}  // namespace gw::platform
