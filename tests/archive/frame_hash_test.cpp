/*
 * Tests content hashing of frames. FrameHasher takes bytes in pieces and finish gives a
 * ContentHash of total size and hex digest, and hash_regular_file does the same for a path. The
 * database tests build a TestDb archive, write files under its image folder and add records. They
 * then check which records gained digests and how images_with_content and duplicate_images group
 * them by size and digest. HashPass is also run on its own thread, and reindex is checked to store
 * digests for the frames it adds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "archive/archive.h"
#include "archive/frame_hash.h"
#include "archive/hash_pass.h"
#include "support/fits_writer.h"
#include "support/test_db.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace gw {
namespace {

namespace fs = std::filesystem;

// Hashes a string in one piece, the reference against which split and file hashing are compared.
std::string digest_of(const std::string& bytes) {
    FrameHasher h;
    h.update(bytes.data(), bytes.size());
    return h.finish().digest;
}

TEST(FrameHash, KnownDigestsAndPiecesMatchTheWhole) {
    // XXH3-128 reference values (xxhsum -H2).
    EXPECT_EQ(digest_of(""), "99aa06d3014798d86001c324468d497f");
    std::string big(3 * 1048576 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    FrameHasher pieces;
    // 3 MiB + 17 bytes are fed in odd-sized pieces of 65521 bytes, so no piece ends on a
    // power-of-two boundary and the last piece is short. The result must equal the one-piece
    // digest.
    for (std::size_t at = 0; at < big.size(); at += 65521)
        pieces.update(big.data() + at, std::min<std::size_t>(65521, big.size() - at));
    const ContentHash whole = pieces.finish();
    EXPECT_EQ(whole.size, big.size());
    EXPECT_EQ(whole.digest, digest_of(big));
    // Dropping the first byte must change the digest.
    EXPECT_NE(whole.digest, digest_of(big.substr(1)));

    test::TempDir dir;
    test::write_file(dir.path() / "f.fit", big);
    const auto from_file = hash_regular_file(dir.path() / "f.fit");
    ASSERT_TRUE(from_file);
    EXPECT_EQ(from_file->digest, whole.digest);
    EXPECT_EQ(from_file->size, big.size());
    EXPECT_FALSE(hash_regular_file(dir.path() / "missing.fit"));
    EXPECT_FALSE(hash_regular_file(dir.path()));  // a folder
    // A stop flag already set makes file hashing give no value.
    const std::atomic<bool> stopped{true};
    EXPECT_FALSE(hash_regular_file(dir.path() / "f.fit", &stopped));
#ifndef _WIN32
    // A FIFO in a frame's place is refused at once rather than waited on.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.fit").c_str(), 0600), 0);
    EXPECT_FALSE(hash_regular_file(dir.path() / "pipe.fit"));
#endif
}

TEST(FrameHash, TheBackgroundPassHashesWhatHasNoDigestAndOnlyWhatItRead) {
    test::TestDb db;
    const fs::path archive(db->image_dir());
    const auto put = [&](const std::string& rel, const std::string& bytes) {
        fs::create_directories((archive / rel).parent_path());
        test::write_file(archive / rel, bytes);
        return db->add_image(Json{{"file", rel},
                                  {"orig_name", fs::path(rel).filename().string()},
                                  {"object_name", "X"},
                                  {"ingested_at", "2024-03-02T08:15:00"}});
    };
    // a and b share content and c differs. gone has a record but no file. outside points at
    // ../outside.fit, a real file with the same bytes that lies beyond the image folder.
    const long long a = put("X/s/lights/a.fit", "same bytes");
    const long long b = put("X/s/lights/b.fit", "same bytes");
    const long long c = put("X/s/lights/c.fit", "other bytes");
    const long long gone = db->add_image(Json{{"file", "X/s/lights/gone.fit"},
                                              {"orig_name", "gone.fit"},
                                              {"object_name", "X"},
                                              {"ingested_at", "2024-03-02T08:15:00"}});
    const long long outside = db->add_image(Json{{"file", "../outside.fit"},
                                                 {"orig_name", "outside.fit"},
                                                 {"object_name", "X"},
                                                 {"ingested_at", "2024-03-02T08:15:00"}});
    test::write_file(archive.parent_path() / "outside.fit", "same bytes");
    // All five records start without a digest.
    EXPECT_EQ(db->count_images_without_hash(), 5);
    Archive frames(*db);

    const std::atomic<bool> stop{false};
    // Only the three readable frames inside the archive are hashed. outside is not, so its
    // matching bytes never join a and b.
    EXPECT_EQ(frames.hash_missing_frames(stop), 3u);
    EXPECT_EQ(db->count_images_without_hash(), 2);  // the missing file and the unsafe path
    // Content keys are size then digest: "same bytes" is 10 bytes and "other bytes" is 11.
    const auto same = db->images_with_content({10, digest_of("same bytes")});
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].id, a);
    EXPECT_EQ(same[1].id, b);
    EXPECT_EQ(db->images_with_content({11, digest_of("other bytes")}).front().id, c);
    // Exactly one duplicate set is expected, holding a and b.
    const auto sets = db->duplicate_images();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].frames.size(), 2u);
    // A second round has nothing left that it can read.
    EXPECT_EQ(frames.hash_missing_frames(stop), 0u);
    (void)gone;
    (void)outside;

    // A setup import that replaces the records drops their digests: its files may differ.
    db->import_bundle(Json::object(), Json::array(), Json::array(), Json::array(), Json::array(),
                      Json::array({Json{{"id", a},
                                        {"file", "X/s/lights/a.fit"},
                                        {"orig_name", "a.fit"},
                                        {"object_name", "X"},
                                        {"ingested_at", "2024-03-02T08:15:00"}}}));
    // The replaced record for a loses its digest. With the count at 1 it is the only record left
    // without one, and no duplicate set remains.
    EXPECT_EQ(db->count_images_without_hash(), 1);
    EXPECT_TRUE(db->duplicate_images().empty());

    // The pass on its own thread, stopped while idle.
    {
        // The pass gets zero milliseconds and one hour. The loop polls every 10 ms, for up to 5 s,
        // until a is hashed; leaving the block then ends the pass.
        HashPass pass(frames, std::chrono::milliseconds(0), std::chrono::hours(1));
        for (int i = 0; i < 500 && db->count_images_without_hash() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(db->count_images_without_hash(), 0);
}

// Two identical frames added by reindex must both get digests at once, forming one duplicate set
// whose size is the frame's byte count.
TEST(FrameHash, ReindexRecordsTheDigestsOfTheFramesItAdds) {
    test::TestDb db;
    const fs::path archive(db->image_dir());
    fs::create_directories(archive / "M31/lights");
    const std::string bytes = test::fits_image(16, {2, 2}, {1, 2, 3, 4}, {});
    test::write_file(archive / "M31/lights/a.fit", bytes);
    test::write_file(archive / "M31/lights/b.fit", bytes);
    EXPECT_EQ(Archive(*db).reindex()["added"], 2);
    EXPECT_EQ(db->count_images_without_hash(), 0);
    ASSERT_EQ(db->duplicate_images().size(), 1u);
    EXPECT_EQ(db->duplicate_images()[0].content.size, bytes.size());
}

}  // namespace
}  // namespace gw
