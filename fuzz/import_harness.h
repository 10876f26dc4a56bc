#pragma once
// The setup the import fuzz targets restore into: a database and folders of their own, emptied
// after every input.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "backup/backup.h"
#include "store/database.h"

namespace fuzz {

namespace fs = std::filesystem;

struct ImportSetup {
    fs::path root;
    std::unique_ptr<gw::Database> db;
    gw::SetupFolders folders;

    explicit ImportSetup(const std::string& name) {
        root = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        fs::create_directories(root / "panos");
        db = std::make_unique<gw::Database>(
            gw::DatabasePaths{root / "gloamwick.db", root / "none.csv", root / "archive"});
        folders.panos = root / "panos";
    }

    // Imports the bundle; refusals are expected, crashes and sanitizer reports are what the
    // targets look for. Small caps keep each run quick; the paths that refuse oversize members
    // are the same.
    void import(std::string_view bundle) {
        gw::ImportLimits limits{1u << 20, 1u << 20};
        limits.min_allowance = 1u << 20;
        try {
            gw::apply_import_zip_bytes(*db, bundle, limits, folders);
        } catch (const std::exception&) {
        }
        // Start every input from an empty archive so that the safety copy stays small.
        std::error_code ec;
        fs::remove_all(root / "archive", ec);
        fs::remove_all(root / "panos", ec);
        fs::create_directories(root / "panos", ec);
    }
};

}  // namespace fuzz
