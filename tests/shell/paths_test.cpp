/*
 * Checks the path helpers. A base override places data, panos and logs under one folder, and
 * make_app_dirs creates them. Without an override, the test build resolves the base to the source
 * root. default_archive_dir picks a Documents folder under HOME only when that is a real
 * directory. The fixtures restore the override and HOME on teardown, so later tests in the same
 * process are unaffected.
 */
#include "shell/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

class BaseOverride : public ::testing::Test {
  protected:
    test::TempDir tmp;
    void SetUp() override { set_base_dir_override(tmp.path()); }
    void TearDown() override { set_base_dir_override(std::nullopt); }
};

// The folders' names come without touching the disk; the folders are made once, with any
// missing parents, and making them again leaves what they hold.
TEST_F(BaseOverride, FoldersAreNamedFreelyAndMadeOnce) {
    const fs::path deep = tmp / "a" / "b";
    // Replaces the fixture's override with a nested path that does not yet exist; TearDown still
    // clears it.
    set_base_dir_override(deep);
    EXPECT_EQ(data_dir(), deep / "data");
    EXPECT_EQ(panorama_dir(), deep / "data" / "panos");
    EXPECT_EQ(logs_dir(), deep / "logs");
    EXPECT_FALSE(fs::exists(deep));
    make_app_dirs();
    EXPECT_TRUE(fs::is_directory(deep / "data" / "panos"));
    EXPECT_TRUE(fs::is_directory(deep / "logs"));
    test::write_file(deep / "data" / "panos" / "p.jpg", "x");
    make_app_dirs();
    // The second make_app_dirs must keep existing contents, so it can run on every start.
    EXPECT_EQ(test::read_file(deep / "data" / "panos" / "p.jpg"), "x");
}

TEST_F(BaseOverride, UnwritableBaseFailsLoudly) {
    test::write_file(tmp / "file", "x");
    // The base is a regular file, so folders cannot be made under it, and the filesystem_error
    // reaches the caller.
    set_base_dir_override(tmp / "file");
    EXPECT_THROW(make_app_dirs(), fs::filesystem_error);
}

TEST(Paths, SourceTreeRunUsesTheTreeRoot) {
    // The test program's folder holds no "static" folder, so this is a run from the source tree.
    EXPECT_EQ(app_base_dir(), fs::path(GW_SOURCE_ROOT));
    EXPECT_EQ(resource_dir(), fs::path(GW_SOURCE_ROOT));
    EXPECT_EQ(static_dir(), fs::path(GW_SOURCE_ROOT) / "static");
    EXPECT_TRUE(app_base_dir().is_absolute());
}

class HomeDir : public ::testing::Test {
  protected:
    test::TempDir home;
    // Holds the previous HOME, or stays empty if HOME was unset, so TearDown can either restore it
    // or unset it.
    std::optional<std::string> saved;
    void SetUp() override {
        if (const char* h = std::getenv("HOME")) saved = h;
        setenv("HOME", home.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved)
            setenv("HOME", saved->c_str(), 1);
        else
            unsetenv("HOME");
    }
};

TEST_F(HomeDir, DefaultArchiveDirPrefersDocumentsFolder) {
    EXPECT_EQ(default_archive_dir(), home / "Gloamwick Images");
    // A regular file named Documents does not count, so the folder stays directly under HOME.
    test::write_file(home / "Documents", "not a folder");
    EXPECT_EQ(default_archive_dir(), home / "Gloamwick Images");
    fs::remove(home / "Documents");
    fs::create_directory(home / "Documents");
    EXPECT_EQ(default_archive_dir(), home / "Documents" / "Gloamwick Images");
    // default_archive_dir only names the folder and does not create it.
    EXPECT_FALSE(fs::exists(home / "Documents" / "Gloamwick Images"));
}

}  // namespace
}  // namespace gw
