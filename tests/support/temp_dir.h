#pragma once
#include <filesystem>
#include <string>

namespace gw::test {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  private:
    std::filesystem::path path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// A file of the project's test fixtures (tests/fixtures/<rel>). A missing fixture fails the
// calling test at once with a message that names the file.
std::filesystem::path fixture_path(const std::string& rel);
// The fixture's bytes (failing the same way when it is missing).
std::string read_fixture(const std::string& rel);

}  // namespace gw::test
