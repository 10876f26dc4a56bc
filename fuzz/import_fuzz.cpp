// The setup import on arbitrary bundle bytes: whatever the archive holds, the import either
// restores it or refuses it with an error, and never writes outside its folders.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include <unistd.h>

#include "backup/backup.h"
#include "store/database.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
    fs::path root;
    std::unique_ptr<gw::Database> db;
    gw::SetupFolders folders;

    Setup() {
        root = fs::temp_directory_path() / ("gw-import-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(root / "panos");
        db = std::make_unique<gw::Database>(
            gw::DatabasePaths{root / "gloamwick.db", root / "none.csv", root / "archive"});
        folders.panos = root / "panos";
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& s = setup();
    // Small caps keep each run quick; the paths that refuse oversize members are the same.
    const gw::ImportLimits limits{1u << 20, 1u << 20};
    try {
        gw::apply_import_zip_bytes(
            *s.db, std::string_view(reinterpret_cast<const char*>(data), size), limits, s.folders);
    } catch (const std::exception&) {
        // Refusals are expected; crashes and sanitizer reports are what this target looks for.
    }
    // Start every input from an empty archive so that the safety copy stays small.
    std::error_code ec;
    fs::remove_all(s.root / "archive", ec);
    fs::remove_all(s.root / "panos", ec);
    fs::create_directories(s.root / "panos", ec);
    return 0;
}
