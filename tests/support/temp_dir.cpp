/*
 * Makes and removes scratch folders, and reads and writes whole files, including the project's
 * fixtures.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace gw::test {

TempDir::TempDir() {
    std::random_device rd;
    // Two random numbers name the folder; create_directory gives false when it already exists, so
    // the loop tries another name.
    for (;;) {
        auto p = std::filesystem::temp_directory_path() /
                 ("gw-test-" + std::to_string(rd()) + std::to_string(rd()));
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    // Missing parent folders are made first, so a path deep inside a fresh TempDir can be written
    // directly.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path fixture_path(const std::string& rel) {
    const std::filesystem::path file = std::filesystem::path(GW_FIXTURES_DIR) / rel;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw std::runtime_error("test fixture missing: " + file.string());
    return file;
}

std::string read_fixture(const std::string& rel) {
    return read_file(fixture_path(rel));
}

}  // namespace gw::test
