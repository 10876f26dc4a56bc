#pragma once
#include <cstdint>

#include "backup/backup.h"
#include "server/router.h"

namespace gw {

class Database;

// Caps of the import endpoint; tests lower them.
struct BackupRouteLimits {
    std::uint64_t upload = MAX_IMPORT_UPLOAD;
    ImportLimits import;
};

// GET /api/export and POST /api/import.
void register_backup_routes(Router& router, Database& db, const BackupRouteLimits& limits);

}  // namespace gw
