#pragma once
#include <cstdint>

#include "backup/backup.h"

namespace gw {

// Caps of the import endpoint (AppConfig::backup); tests lower them.
struct BackupRouteLimits {
    std::uint64_t upload = MAX_IMPORT_UPLOAD;
    ImportLimits import;
};

}  // namespace gw
