#pragma once
#include "server/router.h"

namespace gw {

class Database;
class TaskPool;
class ExitTimer;
struct ImageFetcher;
struct ForecastSource;
struct FolderPicker;

// Endpoints by topic, each registered by create_app in the order of the route table.
void register_state_routes(Router& router, Database& db);
void register_catalog_routes(Router& router, Database& db);
void register_night_routes(Router& router, Database& db, TaskPool& pool);
void register_object_image_routes(Router& router, Database& db, ImageFetcher& fetcher);
void register_forecast_routes(Router& router, Database& db, ForecastSource& source);
void register_panorama_routes(Router& router, Database& db);
void register_custom_target_routes(Router& router, Database& db);
// Named target lists and their entries.
void register_list_routes(Router& router, Database& db);
// Frame upload into the archive and the archive re-index.
void register_ingest_routes(Router& router, Database& db);
void register_library_routes(Router& router, Database& db);
// Linking unresolved objects to the catalogue.
void register_library_link_routes(Router& router, Database& db);
// The measured quality of light frames.
void register_quality_routes(Router& router, Database& db);
// Hours wanted per object and filter, with the archive's progress.
void register_goal_routes(Router& router, Database& db);
// Rejecting and deleting frames, the trash and its undo.
void register_trash_routes(Router& router, Database& db);
// The frames stored twice and the calibration frames in groups.
void register_frame_sets_routes(Router& router, Database& db);
void register_backup_routes(Router& router, Database& db);
// The desktop's folder dialog for pages shown in a browser.
void register_pick_folder_route(Router& router, FolderPicker& picker);

// The frame's own: the shutdown endpoint, the index page and the static files.
void register_shutdown_route(Router& router, ExitTimer& timer);
void register_static_routes(Router& router, const std::filesystem::path& static_root);

}  // namespace gw
