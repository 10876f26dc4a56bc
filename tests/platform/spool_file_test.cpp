#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/spool_file.h"
#include "support/temp_dir.h"

namespace gw::platform {
namespace {

// Pieces of uneven sizes cross the write-behind's marks at odd places; every byte must land
// where it belongs, and the flush at the end must report success.
TEST(SpoolFile, BytesWrittenBehindInUnevenPiecesReadBackWhole) {
    test::TempDir dir;
    std::string bytes(21 * 1024 * 1024 + 1234, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    SpoolHandle spool;
    ASSERT_FALSE(create_spool_file(dir / "spool", spool));
    std::size_t at = 0;
    for (std::size_t piece = 1; at < bytes.size(); piece = piece * 7 % 3000017 + 4099) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        ASSERT_FALSE(write_spool(spool, bytes.data() + at, n));
        at += n;
    }
    EXPECT_EQ(spool.written, bytes.size());
    EXPECT_FALSE(finish_spool(spool));
    EXPECT_EQ(spool.fd, -1);
    EXPECT_TRUE(test::read_file(dir / "spool") == bytes);
}

TEST(SpoolFile, NeverOpensAFileThatIsAlreadyThere) {
    test::TempDir dir;
    test::write_file(dir / "spool", "kept");
    SpoolHandle spool;
    EXPECT_EQ(create_spool_file(dir / "spool", spool), std::errc::file_exists);
    EXPECT_EQ(test::read_file(dir / "spool"), "kept");
    EXPECT_FALSE(close_spool(spool));
}

}  // namespace
}  // namespace gw::platform
