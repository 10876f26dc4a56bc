#pragma once
// What the routes work with, made once by create_app and living as long as the server: the
// configuration, the database and the long-lived services. Route registrars take it instead of
// reaching for process-wide state.
namespace gw {

class Archive;
struct AppConfig;
class Database;
class ExitTimer;
class TaskPool;
struct Activity;
struct FolderPicker;
struct ForecastSource;
struct ImageFetcher;

struct AppContext {
    const AppConfig& config;
    Database& db;
    Archive& archive;  // the frames' folder and records, with their locks
    ImageFetcher& images;
    ForecastSource& forecasts;
    TaskPool& night_pool;  // the night computations' threads
    FolderPicker& folder_picker;
    ExitTimer& exit_timer;
    Activity& activity;  // the last request's time and the shutdown request, for main's wait
};

}  // namespace gw
