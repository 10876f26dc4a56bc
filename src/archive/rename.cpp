/*
 * Moves an object's files into a new object folder in two phases. make_plan first checks every
 * target and lists the renames; move_object_files then carries them out in order. Each finished
 * step is recorded, so undo can reverse them newest first when a rename fails or `then` throws. A
 * source folder that no staying record uses moves whole if the new folder does not exist yet;
 * otherwise its files move one by one and the emptied folder is removed afterwards. From a folder
 * shared with staying records only the moving files go, and its file-free session folders are
 * dropped after `then` succeeds.
 */
#include "archive/rename.h"

#include <set>
#include <system_error>

#include "archive/archive_layout.h"
#include "common/log.h"
#include "common/utf8_path.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

struct Step {
    fs::path from;
    fs::path to;
};

struct Plan {
    std::vector<Step> steps;        // in order: folder renames and single-file moves
    std::vector<fs::path> merged;   // folders emptied by a merge: removed whole afterwards
    std::vector<fs::path> thinned;  // shared folders: their file-free session folders go
};

// Text before the first slash, e.g. "M31/s1/lights/a.fits" gives "M31"; a path without a slash
// gives empty text and names no source folder.
std::string first_segment(const std::string& rel) {
    const auto slash = rel.find('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// symlink_status does not follow links, so a link to a folder is not a real folder; an error also
// gives false.
bool is_real_dir(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

bool exists_nofollow(const fs::path& p) {
    std::error_code ec;
    // Links count as present even when broken; an error reading the status counts as absent.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Both name one folder: the same text, or the same folder on a file system that ignores case.
bool same_folder(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    // equivalent runs only when both exist, since a missing path is an error for it. A case-only
    // rename such as "m31" to "M31" on a case-ignoring file system therefore counts as the same
    // folder and moves nothing.
    return exists_nofollow(a) && exists_nofollow(b) && fs::equivalent(a, b, ec) && !ec;
}

void warn(const fs::path& from, const fs::path& to, const std::string& why) {
    get_logger("app.ingest")
        ->warn("rename: could not move {} -> {}: {}", utf8_of(from), utf8_of(to), why);
}

bool has_files(const fs::path& dir) {
    std::error_code ec;
    // Any entry that is not a folder, links included, counts as a file.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->symlink_status(ec).type() != fs::file_type::directory) return true;
    return ec.operator bool();  // unreadable counts as not empty
}

// A frame-type folder gets its three siblings, as every session folder of the layout has.
void add_frame_folders(const fs::path& parent) {
    if (!frame_of_folder(utf8_of(parent.filename()))) return;
    std::error_code ec;
    // Creation errors are ignored; existing folders stay as they are.
    for (const auto& [type, folder] : FRAME_TYPES)
        fs::create_directories(parent.parent_path() / folder, ec);
}

void undo(const std::vector<Step>& done) {
    // Newest first, because later steps may sit inside a folder that an earlier whole-folder step
    // moved. A failure is logged and the rest are still tried.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        std::error_code ec;
        fs::create_directories(it->from.parent_path(), ec);
        fs::rename(it->to, it->from, ec);
        if (ec) warn(it->to, it->from, ec.message());
    }
}

// Fills the plan; false on a clash (a target taken, or two files bound for one place).
bool make_plan(const fs::path& archive, const ObjectMove& move, Plan& plan) {
    const fs::path new_dir = archive / path_of_utf8(move.new_folder);
    // A file or link at the new folder's place stops the plan.
    if (exists_nofollow(new_dir) && !is_real_dir(new_dir)) {
        warn(archive, new_dir, "the target is not a folder");
        return false;
    }
    std::vector<std::string> sources;
    // Moving {"A/s/l/x.fits", "B/s/l/z.fits", "A/t/d/y.fits"} gives sources A, B, in first-seen
    // order.
    for (const auto& rel : move.moving) {
        const std::string seg = first_segment(rel);
        if (!seg.empty() && std::find(sources.begin(), sources.end(), seg) == sources.end())
            sources.push_back(seg);
    }
    // The old name's folder joins only when it exists as a real folder and is not already listed.
    if (!move.extra_folder.empty() &&
        std::find(sources.begin(), sources.end(), move.extra_folder) == sources.end() &&
        is_real_dir(archive / path_of_utf8(move.extra_folder)))
        sources.push_back(move.extra_folder);

    std::set<fs::path> targets;
    // True once an earlier step will have created the new folder. Only the first unshared source
    // can then move whole; later ones merge file by file.
    bool new_dir_exists = exists_nofollow(new_dir);
    auto claim = [&](const fs::path& from, const fs::path& to) {
        if (!targets.insert(to).second || exists_nofollow(to)) {
            warn(from, to, "a file of that name exists");
            return false;
        }
        return true;
    };
    for (const auto& seg : sources) {
        const fs::path dir = archive / path_of_utf8(seg);
        if (!exists_nofollow(dir) || same_folder(dir, new_dir)) continue;
        if (!is_real_dir(dir)) {
            warn(dir, new_dir, "not a folder");
            return false;
        }
        bool shared = false;
        // Shared when any staying record's path starts in this folder.
        for (const auto& rel : move.staying) shared = shared || first_segment(rel) == seg;
        if (shared) {
            const std::size_t before = plan.steps.size();
            for (const auto& rel : move.moving) {
                if (first_segment(rel) != seg) continue;
                const fs::path from = archive / path_of_utf8(rel);
                if (!exists_nofollow(from)) continue;  // already missing: nothing to carry
                // "A/s1/lights/x.fits" goes to new_dir / "s1/lights/x.fits", keeping the path
                // below the object folder.
                const fs::path to = new_dir / path_of_utf8(rel.substr(seg.size() + 1));
                if (!claim(from, to)) return false;
                plan.steps.push_back({from, to});
            }
            if (plan.steps.size() > before) {
                plan.thinned.push_back(dir);
                new_dir_exists = true;  // its files create the new folder: later folders merge
            }
            continue;
        }
        std::vector<Step> files;
        std::error_code ec;
        // Files are claimed even when the folder will move whole, so a duplicate target or a file
        // already on disk still stops the plan.
        for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
            if (ec) break;
            if (it->symlink_status(ec).type() == fs::file_type::directory) continue;
            const fs::path to = new_dir / fs::relative(it->path(), dir);
            if (!claim(it->path(), to)) return false;
            files.push_back({it->path(), to});
        }
        if (ec) {
            warn(dir, new_dir, ec.message());
            return false;
        }
        if (!new_dir_exists) {
            plan.steps.push_back({dir, new_dir});  // the whole folder in one step
            new_dir_exists = true;
        } else {
            plan.steps.insert(plan.steps.end(), files.begin(), files.end());
            plan.merged.push_back(dir);
        }
    }
    return true;
}

void remove_merged(const fs::path& dir) {
    std::vector<fs::path> dirs;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->symlink_status(ec).type() == fs::file_type::directory) dirs.push_back(it->path());
    // Deepest first, so each folder is empty by the time it is removed. fs::remove refuses a
    // non-empty folder, and its error is ignored, so anything left behind stays.
    std::sort(dirs.begin(), dirs.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const auto& d : dirs) fs::remove(d, ec);
    fs::remove(dir, ec);
}

void remove_file_free(const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->symlink_status(ec).type() == fs::file_type::directory)
            children.push_back(it->path());
    for (const auto& child : children)
        if (!has_files(child)) fs::remove_all(child, ec);
    fs::remove(dir, ec);  // only when nothing is left
}

}  // namespace

bool move_object_files(const fs::path& archive_dir, const ObjectMove& move,
                       const std::function<void()>& then) {
    Plan plan;
    if (!make_plan(archive_dir, move, plan)) return false;
    std::vector<Step> done;
    for (const auto& step : plan.steps) {
        std::error_code ec;
        fs::create_directories(step.to.parent_path(), ec);
        // The target is checked again at move time, since the disk may have changed after planning
        // and a rename could replace an existing file.
        if (!ec && exists_nofollow(step.to)) ec = std::make_error_code(std::errc::file_exists);
        if (!ec) fs::rename(step.from, step.to, ec);
        if (ec) {
            warn(step.from, step.to, ec.message());
            undo(done);
            return false;
        }
        done.push_back(step);
        // Files landing in a frame-type folder get its sibling frame folders; nothing is created
        // at the archive's top level.
        if (step.to.parent_path() != archive_dir) add_frame_folders(step.to.parent_path());
    }
    try {
        // Runs only after every move succeeded; when it throws, all moves are undone and the
        // exception goes on to the caller.
        if (then) then();
    } catch (...) {
        undo(done);
        throw;
    }
    // Cleanup waits until `then` has succeeded, so an undo never needs a folder that was removed.
    for (const auto& dir : plan.merged) remove_merged(dir);
    for (const auto& dir : plan.thinned) remove_file_free(dir);
    return true;
}

bool rename_archive_folder(const fs::path& archive_dir, const std::string& old_name,
                           const std::string& new_name) {
    // With nothing moving or staying, the only source is the old name's folder. It moves whole, or
    // merges file by file when the new folder exists.
    return move_object_files(archive_dir, {{}, {}, obj_slug(old_name), obj_slug(new_name)},
                             nullptr);
}

}  // namespace gw
