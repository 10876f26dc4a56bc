#pragma once
// What the application is made with: its folders, the online services it asks, its pace and
// limits, and the desktop calls it makes. Built once in main (or by a test, which changes what it
// needs) and handed to create_app; nothing below reads the environment for these again.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "images/image_services.h"
#include "images/warm_up.h"
#include "server/backup_routes.h"
#include "server/exit_timer.h"
#include "server/folder_picker.h"
#include "server/library_routes.h"

namespace gw {

struct AppConfig {
    std::filesystem::path static_dir;    // the web interface's files
    std::filesystem::path data_dir;      // the database's folder: caches, spools
    std::filesystem::path panorama_dir;  // the panorama pictures
    ImageServices image_services;
    std::string forecast_base;
    std::set<std::string> allowed_hosts;  // the host names requests may address
    WarmUpPace warm_up_pace;
    bool prefetch = true;   // fill the picture cache in the background
    bool hash_pass = true;  // digest, in the background, the frames recorded without one
    BackupRouteLimits backup;
    std::chrono::milliseconds hard_exit_delay = HARD_EXIT_DELAY;
    FolderDialog folder_dialog;  // none: POST /api/pick-folder answers that there is no desktop
    FolderOpener folder_opener;  // none: the desktop's file manager
};

// The program's configuration: the folders where its files live (see README, "Where files
// live"), and the services, allowed host and pace from their environment variables
// (GLOAMWICK_*_URL, GLOAMWICK_ALLOW_HOST, GLOAMWICK_PREFETCH_PACE, GLOAMWICK_NO_PREFETCH=1).
// No desktop dialog: the caller that has a desktop sets it.
AppConfig app_config_from_env();

}  // namespace gw
