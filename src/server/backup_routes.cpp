#include "server/backup_routes.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "archive/archive.h"
#include "backup/temp_sweep.h"
#include "common/atomic_file.h"
#include "common/http_error.h"
#include "common/ids.h"
#include "common/utf8_path.h"
#include "platform/base/os_time.h"
#include "server/app_config.h"
#include "server/download_signal.h"
#include "server/routes.h"
#include "server/upload.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// The spools live beside the database file.
fs::path spool_path(Database& db, std::string_view prefix) {
    return db.path().parent_path() / (std::string(prefix) + uuid4_hex() + ".zip");
}

std::string download_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    utc_time(now, utc);
    return fmt::format("{:04d}{:02d}{:02d}-{:02d}{:02d}", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min);
}

// One export at a time: each spools a full copy of the library, so a second one while the
// first is being written or sent is answered 409. Held until the spool is gone.
std::atomic<bool> export_running{false};

struct ExportSlot {
    ExportSlot() {
        if (export_running.exchange(true))
            throw HttpError(409, "An export is already running; try again when it has finished");
    }
    ~ExportSlot() { export_running = false; }
    ExportSlot(const ExportSlot&) = delete;
    ExportSlot& operator=(const ExportSlot&) = delete;
};

// The export goes to a spool file and is sent from there, so the library's size never bounds
// it; the spool goes once the reply has been sent, or as soon as the client has gone (also while
// the spool is still being written). Members left out are counted in the header
// X-Export-Omitted and listed in the document's "omitted".
void write_export(Archive& archive, const SetupFolders& folders, const ExportOptions& options,
                  Reply& res) {
    Database& db = archive.db();
    auto slot = std::make_shared<ExportSlot>();
    const std::string stamp = download_stamp();
    const fs::path spool = spool_path(db, EXPORT_SPOOL_PREFIX);
    ExportReport report;
    try {
        // Shared hold of the gate: no import replaces the setup half-way through the export.
        const ArchiveUse use(archive);
        report = export_setup_zip(db, spool, options, folders);
    } catch (const ExportStopped&) {
        remove_quietly(spool);
        throw HttpError(400, "Export stopped: the client has gone");
    } catch (const std::exception& e) {
        remove_quietly(spool);
        throw HttpError(500, std::string("Export failed: ") + e.what());
    }
    const std::string kind = options.frames ? "setup" : "setup-only";
    res.set_header("Content-Disposition",
                   "attachment; filename=\"gloamwick-" + kind + "-" + stamp + ".zip\"");
    res.set_header("X-Export-Omitted", std::to_string(report.omitted.size()));
    res.set_file(spool, report.size, "application/zip");
    res.on_done = [spool, slot]() mutable {
        remove_quietly(spool);
        slot.reset();
    };
}

// `frames=false` gives the setup only. With a valid `download_token` every reply, refusals
// included, tells the page in a cookie that its download has begun or has failed.
void api_export(Archive& archive, const SetupFolders& folders, const Request& req, Reply& res) {
    Checker check(req);
    ExportOptions options;
    options.frames = check.query_bool("frames").value_or(true);
    // Writing a large archive takes minutes: a client that has gone meanwhile stops it, so that
    // its spool goes and the one-export slot is free again.
    options.stop = [&req] { return req.client_gone(); };
    const std::optional<std::string> token = download_token(check);
    // The reply is formed here, whatever the outcome, so the cookie goes on a refusal too.
    guarded(req, res, [&] {
        check.check();
        write_export(archive, folders, options, res);
    });
    if (token) signal_download(res, *token);
}

void api_import(Archive& archive, const BackupRouteLimits& limits, const SetupFolders& folders,
                const Request& req, Reply& res) {
    Database& db = archive.db();
    const fs::path spool = spool_path(db, IMPORT_SPOOL_PREFIX);
    struct Cleanup {
        fs::path path;
        ~Cleanup() { remove_quietly(path); }
    } cleanup{spool};

    std::unique_ptr<UploadDrain> drain;
    const UploadForm form = read_upload_form(req, "file", {}, [&](const std::string&) {
        drain = std::make_unique<UploadDrain>(spool, limits.upload, "Backup zip");
        return drain.get();
    });
    Checker check(req);
    check.require_form_file(form.has_file && drain, "file");
    check.check();
    drain->finish();

    Json summary;
    try {
        // The import replaces the archive's records and files: no ingest, re-index, library edit
        // or export runs beside it.
        const ArchiveReplace alone(archive);
        summary = apply_import_zip(db, spool, limits.import, folders);
    } catch (const ImportRefused& e) {
        throw HttpError(400, e.what());
    } catch (const SafetyCopyFailed& e) {
        throw HttpError(500, e.what());
    } catch (const RestoreWriteFailed& e) {
        throw HttpError(500, std::string("Failed to write restored files: ") + e.what());
    }
    reply_json(res, summary);
}

}  // namespace

void register_backup_routes(Router& router, AppContext& ctx) {
    Archive* archive = &ctx.archive;
    Database* d = &ctx.db;
    const BackupRouteLimits limits = ctx.config.backup;
    const SetupFolders folders{ctx.config.panorama_dir};
    // What an export or import killed half-way left: spools beside the database, restore
    // temporaries below the archive and panorama folders.
    sweep_backup_temps(d->path().parent_path(), {archive->folder(), folders.panos});
    router.get_raw("/api/export", [archive, folders](const Request& req, Reply& res) {
        api_export(*archive, folders, req, res);
    });
    router.post_streamed("/api/import", limits.upload,
                         [archive, limits, folders](const Request& req, Reply& res) {
                             api_import(*archive, limits, folders, req, res);
                         });
}

}  // namespace gw
