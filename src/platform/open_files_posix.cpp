/*
 * Raises the soft open-file limit to the hard one, unless it is already there or unreadable.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

namespace gw::platform {

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace gw::platform
