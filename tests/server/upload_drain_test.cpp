/*
 * Checks UploadDrain, which writes incoming bytes to a destination file under a byte limit.
 * finish() either gives the total size or throws an HttpError whose message is built from the
 * given label. A refused write removes the file at once, and a drain destroyed without finish()
 * removes what it wrote.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/http_error.h"
#include "server/upload.h"
#include "support/temp_dir.h"

namespace gw::test {
namespace {

constexpr std::uint64_t MIB = 1048576;

// Turns finish()'s HttpError into "status message" text so a test can compare it in one line.
std::string failure_of(UploadDrain& drain) {
    try {
        drain.finish();
    } catch (const HttpError& e) {
        return std::to_string(e.status) + " " + e.what();
    }
    return "no failure";
}

TEST(UploadDrainTest, CopiesUpToTheLimitExactly) {
    TempDir dir;
    const auto dest = dir / "out.bin";
    // The old content is replaced, and the final size is exactly 2 MiB, so the limit is inclusive.
    write_file(dest, "old content that must go");
    UploadDrain drain(dest, 2 * MIB, "Image");
    const std::string chunk(MIB, 'x');
    EXPECT_TRUE(drain.write(chunk.data(), chunk.size()));
    EXPECT_TRUE(drain.write(chunk.data(), chunk.size()));
    EXPECT_EQ(drain.finish(), 2 * MIB);
    EXPECT_EQ(std::filesystem::file_size(dest), 2 * MIB);
}

TEST(UploadDrainTest, FailuresLeaveNoFile) {
    TempDir dir;
    const auto dest = dir / "out.bin";
    const std::string chunk(MIB, 'x');
    {
        UploadDrain drain(dest, 2 * MIB, "Image");
        drain.write(chunk.data(), chunk.size());
        drain.write(chunk.data(), chunk.size());
        // One byte over the limit fails and removes the file straight away; later writes keep
        // failing.
        EXPECT_FALSE(drain.write("y", 1));
        EXPECT_FALSE(std::filesystem::exists(dest));
        EXPECT_FALSE(drain.write("y", 1));
        // 2 * MIB bytes is reported as "2 MB".
        EXPECT_EQ(failure_of(drain), "400 Image too large (max 2 MB)");
    }
    {
        UploadDrain drain(dest, 2 * MIB, "Backup zip");
        // finish() with nothing written fails with the "is empty" message and creates no file.
        EXPECT_EQ(failure_of(drain), "400 Backup zip is empty");
        EXPECT_FALSE(std::filesystem::exists(dest));
    }
    {
        // A connection that drops mid-way never reaches finish().
        UploadDrain drain(dest, 2 * MIB, "Image");
        drain.write(chunk.data(), chunk.size());
        EXPECT_TRUE(std::filesystem::exists(dest));
    }
    // The drain above was destroyed without finish(), and its partial file is gone.
    EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST(UploadDrainTest, UnwritableDestinationFails) {
    TempDir dir;
    UploadDrain drain(dir / "missing" / "out.bin", MIB, "Image");
    EXPECT_FALSE(drain.write("x", 1));
    // With the parent folder missing, the first write fails and finish() throws.
    EXPECT_THROW(drain.finish(), std::runtime_error);
}

}  // namespace
}  // namespace gw::test
