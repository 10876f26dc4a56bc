#pragma once
#include <memory>

#include <spdlog/logger.h>

namespace gw {

// Binds standard output and standard error to the null device when they are missing (a build
// without a console has none), so that writing to them is always safe.
void ensure_stdio();

// Installs the rotating "gloamwick.log" in the logs folder and, when `console` is set, a copy of
// every record on standard output; gives the "gloamwick" logger. Calling it again replaces the
// handlers.
std::shared_ptr<spdlog::logger> setup_logging(bool console);

}  // namespace gw
