/*
 * Checks the platform file helpers. open_file opens paths holding any Unicode name and supports
 * exclusive creation with the x mode, and flush_to_disk succeeds after a flush. same_entry_name
 * ignores case only on Windows, and utc_time and local_time break a timestamp down into calendar
 * fields.
 */
#include "platform/base/os_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/base/os_time.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// Names users give their folders and Windows gives its user folders: never squeezed into the
// system's narrow code page.
TEST(OsFiles, OpensAndCreatesByAnyName) {
    test::TempDir dir;
    const fs::path folder = dir.path() / fs::path(u8"Ærøskøbing 日本 Σ");
    fs::create_directories(folder);
    const fs::path file = folder / fs::path(u8"M31 Ölberg.fits");

    // "wbx" creates the file for binary writing and fails if it exists already.
    std::FILE* out = open_file(file, "wbx");
    ASSERT_NE(out, nullptr);
    ASSERT_GE(std::fputs("light", out), 0);
    EXPECT_EQ(std::fflush(out), 0);
    EXPECT_EQ(flush_to_disk(out), 0);
    std::fclose(out);
    EXPECT_EQ(test::read_file(file), "light");

    // Exclusive creation refuses a name that exists.
    errno = 0;
    EXPECT_EQ(open_file(file, "wbx"), nullptr);
    EXPECT_EQ(errno, EEXIST);

    std::FILE* in = open_file(file, "rb");
    ASSERT_NE(in, nullptr);
    char buffer[8] = {};
    // The buffer holds 8 bytes but the file has only the 5 of "light".
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 5u);
    std::fclose(in);
    // A missing file gives a null handle rather than an exception.
    EXPECT_EQ(open_file(folder / "missing", "rb"), nullptr);
}

TEST(OsFiles, SameEntryNameFollowsTheFileSystemsCaseRule) {
    EXPECT_TRUE(same_entry_name("lights", "lights"));
    EXPECT_FALSE(same_entry_name("lights", "darks"));
#ifdef _WIN32
    EXPECT_TRUE(same_entry_name("Lights", "LIGHTS"));
#else
    EXPECT_FALSE(same_entry_name("Lights", "LIGHTS"));
#endif
}

TEST(OsTime, BreaksDownInUtc) {
    std::tm utc{};
    ASSERT_TRUE(utc_time(951782400, utc));  // 2000-02-29 00:00:00 UTC
    // tm_year counts from 1900 and tm_mon from zero, hence 100 and 1.
    EXPECT_EQ(utc.tm_year, 100);
    EXPECT_EQ(utc.tm_mon, 1);
    EXPECT_EQ(utc.tm_mday, 29);
    std::tm local{};
    // Only success is checked, since local fields depend on the machine's time zone.
    EXPECT_TRUE(local_time(951782400, local));
}

}  // namespace
}  // namespace gw
