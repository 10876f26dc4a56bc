#include <gtest/gtest.h>

#include <string>

#include "server/block_writer.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

// Small flush steps and a small allowance, so that the flusher runs many times beside the
// writes and the writes wait for it; files follow one another through the same writer.
TEST(BlockWriter, FilesWrittenAndFlushedBesideEachOtherReadBackWhole) {
    test::TempDir dir;
    BlockWriter writer(64 * 1024, 192 * 1024);
    for (unsigned n = 0; n < 3; ++n) {
        const std::string bytes = pattern(3 * 1024 * 1024 + 4097 * n, n);
        const auto path = dir / ("spool" + std::to_string(n));
        platform::SpoolHandle file;
        ASSERT_FALSE(platform::create_spool_file(path, file));
        writer.begin(file);
        std::size_t at = 0;
        for (std::size_t piece = 300000; at + piece <= bytes.size();
             piece = piece * 3 % 70001 + 1) {
            ASSERT_FALSE(writer.wait());
            writer.start(bytes.data() + at, piece);
            at += piece;
        }
        ASSERT_FALSE(writer.end());
        ASSERT_FALSE(platform::write_spool(file, bytes.data() + at, bytes.size() - at));
        ASSERT_FALSE(platform::finish_spool(file));
        EXPECT_TRUE(test::read_file(path) == bytes) << n;
    }
}

// A failed write is told by wait() and by end(), whether it was written on the caller's
// thread (a small piece) or on the writer's, and does not stick to the next file.
TEST(BlockWriter, AFailedWriteIsToldUntilTheFileEnds) {
    test::TempDir dir;
    BlockWriter writer(1024, 4096);
    const std::string small = pattern(8192, 1);
    const std::string large = pattern(BlockWriter::INLINE_WRITE, 2);
    for (const std::string* piece : {&small, &large}) {
        platform::SpoolHandle broken;  // no file open
        writer.begin(broken);
        writer.start(piece->data(), piece->size());
        EXPECT_TRUE(writer.wait());
        EXPECT_TRUE(writer.end());
    }
    platform::SpoolHandle file;
    ASSERT_FALSE(platform::create_spool_file(dir / "spool", file));
    writer.begin(file);
    for (const std::string* piece : {&small, &large}) {
        writer.start(piece->data(), piece->size());
        EXPECT_FALSE(writer.wait());
    }
    EXPECT_FALSE(writer.end());
    EXPECT_FALSE(platform::finish_spool(file));
    EXPECT_TRUE(test::read_file(dir / "spool") == small + large);
}

}  // namespace
}  // namespace gw
