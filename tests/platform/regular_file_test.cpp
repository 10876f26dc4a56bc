/*
 * Checks read_regular_head, which reads at most a given number of bytes from a regular file into a
 * string. It returns an empty error code on success and an error for anything that is not a
 * readable regular file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>

#include "platform/base/regular_file.h"
#include "support/temp_dir.h"

namespace gw::platform {
namespace {

TEST(RegularFile, ReadsTheHeadOfRegularFilesOnlyAndNeverWaits) {
    test::TempDir dir;
    test::write_file(dir / "frame.fit", std::string(100000, 'f'));
    std::string head;
    // 70000 of the 100000 bytes are read; asking for more than the file holds gives all 100000.
    EXPECT_FALSE(read_regular_head(dir / "frame.fit", 70000, head));
    EXPECT_EQ(head, std::string(70000, 'f'));
    EXPECT_FALSE(read_regular_head(dir / "frame.fit", 200000, head));
    EXPECT_EQ(head.size(), 100000u);

    // A FIFO nobody writes to would block an ordinary open for good.
    ASSERT_EQ(::mkfifo((dir / "pipe.fit").c_str(), 0600), 0);
    auto pending = std::async(std::launch::async, [&] {
        std::string bytes = "x";
        return std::make_pair(read_regular_head(dir / "pipe.fit", 2880, bytes), bytes);
    });
    // The five-second bound makes a blocking open fail the test instead of hanging it.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [ec, bytes] = pending.get();
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // The buffer is emptied on failure; it held "x" before the call.
    EXPECT_TRUE(bytes.empty());

    // A folder is refused because it is not a regular file.
    EXPECT_EQ(read_regular_head(dir.path(), 2880, head), std::errc::invalid_argument);
    EXPECT_EQ(read_regular_head(dir / "missing.fit", 2880, head),
              std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace gw::platform
