#include "archive/trash.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_layout.h"
#include "common/log.h"
#include "common/safe_paths.h"
#include "common/utf8_path.h"
#include "store/database.h"

namespace gw {
namespace fs = std::filesystem;

namespace {

constexpr const char* LABEL_FRAMES = "frames";
constexpr const char* LABEL_RUN = "run";

fs::path entry_folder(const fs::path& archive, long long entry_id) {
    return archive / TRASH_FOLDER / std::to_string(entry_id);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

bool taken(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// One file's move between its place in the archive and its place in an entry's folder; absent
// when the stored path is not a safe relative path (such a record moves without a file).
struct Move {
    fs::path from, to;
};

std::optional<fs::path> inside(const fs::path& root, const std::optional<std::string>& rel) {
    if (!rel) return std::nullopt;
    const auto safe = safe_rel(*rel);
    if (!safe) return std::nullopt;
    return root / path_of_utf8(*safe);
}

// Carries out the moves whose source is still there (a restart repeats the list: what moved
// before the kill is passed over). On failure the moves made by this call go back and the
// error propagates.
void carry_out(const std::vector<Move>& moves) {
    std::vector<const Move*> done;
    try {
        for (const Move& m : moves) {
            if (!is_file(m.from) || taken(m.to)) continue;
            fs::create_directories(m.to.parent_path());
            move_file(m.from, m.to);
            done.push_back(&m);
        }
    } catch (...) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code ec;
            fs::rename((*it)->to, (*it)->from, ec);
        }
        throw;
    }
}

std::vector<Move> moves_in(Database& db, const fs::path& archive, long long entry_id) {
    std::vector<Move> moves;
    const fs::path folder = entry_folder(archive, entry_id);
    for (const TrashFrame& f : db.trash_frames(entry_id)) {
        const auto from = inside(archive, f.file);
        const auto to = inside(folder, f.file);
        if (from && to) moves.push_back({*from, *to});
    }
    return moves;
}

std::vector<Move> moves_out(Database& db, const fs::path& archive, long long entry_id) {
    std::vector<Move> moves;
    const fs::path folder = entry_folder(archive, entry_id);
    for (const TrashFrame& f : db.trash_frames(entry_id)) {
        const auto from = inside(folder, f.file);
        const auto to = inside(archive, f.restore_to);
        if (from && to) moves.push_back({*from, *to});
    }
    return moves;
}

void remove_folder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec)
        get_logger("app.ingest")
            ->warn("trash: cannot remove {}: {}", utf8_of(folder), ec.message());
}

// A path beside `rel` that neither the disk nor `chosen` holds: the name itself, else with the
// archive's numbered suffix before the extension.
std::string free_rel(const fs::path& archive, const std::string& rel,
                     const std::set<std::string>& chosen) {
    const fs::path p = path_of_utf8(rel);
    const std::string stem = utf8_of(p.stem());
    const std::string ext = utf8_of(p.extension());
    for (unsigned n = 1;; ++n) {
        const fs::path candidate =
            n == 1 ? p : p.parent_path() / path_of_utf8(stem + "_" + std::to_string(n) + ext);
        const std::string text = generic_utf8_of(candidate);
        if (!chosen.contains(text) && !taken(archive / candidate)) return text;
    }
}

// The move into the trash and the records' removal, from an entry in state moving.
void finish_moving(Database& db, const fs::path& archive, long long entry_id) {
    carry_out(moves_in(db, archive, entry_id));
    db.close_trash_entry(entry_id);
}

// The moves back and the records' return, from an entry in state restoring.
void finish_restoring(Database& db, const fs::path& archive, long long entry_id) {
    carry_out(moves_out(db, archive, entry_id));
    db.restore_trash_entry(entry_id);
    remove_folder(entry_folder(archive, entry_id));
}

void finish_emptying(Database& db, const fs::path& archive, long long entry_id) {
    remove_folder(entry_folder(archive, entry_id));
    db.drop_trash_entry(entry_id);
}

DeleteResult delete_ids(Database& db, const fs::path& archive, const std::vector<long long>& ids,
                        const char* label, const std::optional<std::string>& run_id) {
    const long long entry = db.open_trash_entry(ids, label, run_id);
    if (entry == 0) return {};
    try {
        finish_moving(db, archive, entry);
    } catch (const fs::filesystem_error& e) {
        get_logger("app.ingest")->warn("delete: {}", e.what());
        db.drop_trash_entry(entry);
        return {TrashOutcome::not_moved, 0, 0};
    }
    const auto done = db.trash_entry(entry);
    return {TrashOutcome::done, entry, done ? done->n_frames : 0};
}

}  // namespace

DeleteResult Archive::delete_frames(const std::vector<long long>& ids) {
    const ArchiveChange change(*this);
    return delete_ids(db_, folder(), ids, LABEL_FRAMES, std::nullopt);
}

DeleteResult Archive::delete_run(const std::string& run_id) {
    const ArchiveChange change(*this);
    return delete_ids(db_, folder(), db_.images_of_run(run_id), LABEL_RUN, run_id);
}

TrashOutcome Archive::undo_delete(long long entry_id) {
    const ArchiveChange change(*this);
    Database& db = db_;
    const auto entry = db.trash_entry(entry_id);
    if (!entry || entry->state != trash_state::DONE) return TrashOutcome::not_found;
    if (db.trash_ids_taken(entry_id)) return TrashOutcome::taken;

    const fs::path archive = folder();
    const fs::path from_folder = entry_folder(archive, entry_id);
    std::vector<TrashFrame> frames = db.trash_frames(entry_id);
    std::set<std::string> chosen;
    for (TrashFrame& f : frames) {
        const auto from = inside(from_folder, f.file);
        if (!from || !is_file(*from)) continue;  // a record without its file comes back as it was
        f.restore_to = free_rel(archive, *safe_rel(*f.file), chosen);
        chosen.insert(*f.restore_to);
    }
    db.plan_trash_restore(entry_id, frames);
    try {
        finish_restoring(db, archive, entry_id);
    } catch (const fs::filesystem_error& e) {
        get_logger("app.ingest")->warn("undo: {}", e.what());
        db.set_trash_state(entry_id, trash_state::DONE);
        return TrashOutcome::not_moved;
    }
    return TrashOutcome::done;
}

long long Archive::empty_trash() {
    const ArchiveChange change(*this);
    Database& db = db_;
    const fs::path archive = folder();
    long long n = 0;
    for (const TrashEntry& e : db.trash_entries()) {
        if (e.state != trash_state::DONE && e.state != trash_state::EMPTYING) continue;
        db.set_trash_state(e.id, trash_state::EMPTYING);
        finish_emptying(db, archive, e.id);
        ++n;
    }
    std::error_code ec;
    fs::remove(archive / TRASH_FOLDER, ec);  // only when nothing is left in it
    return n;
}

void Archive::recover_trash() {
    const ArchiveChange change(*this);
    Database& db = db_;
    const fs::path archive = folder();
    for (const TrashEntry& e : db.trash_entries()) {
        try {
            if (e.state == trash_state::MOVING) finish_moving(db, archive, e.id);
            if (e.state == trash_state::RESTORING) finish_restoring(db, archive, e.id);
            if (e.state == trash_state::EMPTYING) finish_emptying(db, archive, e.id);
        } catch (const std::exception& ex) {
            get_logger("app.ingest")->warn("trash entry {}: {}", e.id, ex.what());
        }
    }
}

}  // namespace gw
