/*
 * Checks the spool that receives the scanner's events through on_header and on_data. Parts named
 * files are written to their own files in a folder, and other parts are collected as text fields.
 * make() builds a spool with limits {3, 10, 8}, which the tests treat as three files, ten bytes
 * per file and eight bytes per field, plus a filter that refuses names ending in .txt. The tests
 * check which parts are skipped, over the cap or stop the reading, and that spooled files
 * disappear with the spool unless released.
 */
#include <gtest/gtest.h>

#include "server/multipart_spool.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// Counts regular files only, so leftovers of the spool in its folder can be checked.
std::size_t files_in(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
    return n;
}

// header chooses which spool callback the event goes to.
struct Event {
    bool header;
    std::string a;  // part name, or data
    std::string b;  // file name
};

class MultipartSpoolTest : public ::testing::Test {
  protected:
    // Feeds the events; gives false when the spool stopped the reading.
    bool feed(MultipartSpool& spool, const std::vector<Event>& events) {
        for (const auto& e : events) {
            const bool go =
                e.header ? spool.on_header(e.a, e.b) : spool.on_data(e.a.data(), e.a.size());
            if (!go) return false;
        }
        // finish is called only when every event was accepted, so a stopped spool is left exactly
        // as the refusal left it.
        spool.finish();
        return true;
    }
    MultipartSpool make() {
        return MultipartSpool(dir.path(), "files", {3, 10, 8},
                              [](const std::string& name) { return !name.ends_with(".txt"); });
    }
    test::TempDir dir;
};

TEST_F(MultipartSpoolTest, SpoolsEachFileAndCollectsFieldsWhereverTheyCome) {
    {
        MultipartSpool spool = make();
        // b.txt is refused by the filter and its data skipped. c.fit goes one byte past the
        // ten-byte cap. The repeated frame field must keep its first value.
        ASSERT_TRUE(feed(spool, {{true, "files", "a.fit"},
                                 {false, "0123", ""},
                                 {false, "456789", ""},  // exactly the cap
                                 {true, "files", "b.txt"},
                                 {false, "skipped", ""},
                                 {true, "frame", ""},
                                 {false, "da", ""},
                                 {false, "rk", ""},
                                 {true, "frame", ""},
                                 {false, "second", ""},
                                 {true, "files", "c.fit"},
                                 {false, "0123456789", ""},
                                 {false, "X", ""},  // one byte past the cap
                                 {true, "run_id", ""},
                                 {false, "r1", ""}}));
        auto& parts = spool.parts();
        // One entry per files header, whatever became of it. Fields are kept apart in fields().
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0].filename, "a.fit");
        EXPECT_EQ(parts[0].size, 10u);
        EXPECT_EQ(test::read_file(parts[0].path), "0123456789");
        EXPECT_TRUE(parts[0].path.filename().string().starts_with(SPOOL_PREFIX));
        EXPECT_TRUE(parts[1].skipped);
        EXPECT_TRUE(parts[1].path.empty());
        EXPECT_TRUE(parts[2].over_cap);
        EXPECT_TRUE(parts[2].path.empty());
        EXPECT_EQ(spool.fields().at("frame"), "dark");  // the first value counts
        EXPECT_EQ(spool.fields().at("run_id"), "r1");
        // Only a.fit's file is on disk, because the over-cap file is already gone before the spool
        // is destroyed.
        EXPECT_EQ(files_in(dir.path()), 1u);
    }
    EXPECT_EQ(files_in(dir.path()), 0u);  // removed with the spool
}

TEST_F(MultipartSpoolTest, StopsAndRemovesEverything) {
    struct Case {
        std::vector<Event> events;
        MultipartSpool::Stop stop;
    };
    // A fourth file header passes the three-file limit, and a nine-byte field passes the
    // eight-byte one. Either stop must also delete the a.fit file already written.
    const Case cases[] = {
        {{{true, "files", "a.fit"},
          {false, "1", ""},
          {true, "files", "b.fit"},
          {true, "files", "c.fit"},
          {true, "files", "d.fit"}},
         MultipartSpool::Stop::too_many_files},
        {{{true, "files", "a.fit"},
          {false, "1", ""},
          {true, "frame", ""},
          {false, "123456789", ""}},
         MultipartSpool::Stop::field_too_large},
    };
    for (const auto& c : cases) {
        {
            MultipartSpool spool = make();
            EXPECT_FALSE(feed(spool, c.events));
            EXPECT_EQ(spool.stop(), c.stop);
        }
        EXPECT_EQ(files_in(dir.path()), 0u);
    }
}

TEST_F(MultipartSpoolTest, ReleasedFilesStay) {
    fs::path kept;
    {
        MultipartSpool spool = make();
        feed(spool, {{true, "files", "a.fit"}, {false, "abc", ""}});
        // The path is copied before release, and the file it names must outlast the spool.
        kept = spool.parts()[0].path;
        spool.release(spool.parts()[0]);
    }
    EXPECT_EQ(test::read_file(kept), "abc");
}

TEST_F(MultipartSpoolTest, FilesOfAnySizeArriveWhole) {
    // Around the block and buffer sizes of the writes, in pieces that never line up with them.
    const std::size_t MiB = 1 << 20;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                             std::size_t{4097}, MiB, MiB + 4097, 3 * MiB + 1}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
        // A cap of 1 << 30 bytes lets even the largest size through.
        MultipartSpool spool(dir.path(), "files", {1, 1ull << 30, 8}, nullptr);
        ASSERT_TRUE(spool.on_header("files", "a.fit"));
        for (std::size_t at = 0; at < size; at += 1000)
            ASSERT_TRUE(spool.on_data(bytes.data() + at, std::min<std::size_t>(1000, size - at)));
        spool.finish();
        const SpooledPart& part = spool.parts()[0];
        EXPECT_TRUE(part.write_error.empty()) << part.write_error;
        EXPECT_EQ(part.size, size);
        EXPECT_TRUE(test::read_file(part.path) == bytes) << size;
    }
}

// A folder that does not exist gives the part a create_error and no path, but the reading goes on,
// because every event is still accepted.
TEST_F(MultipartSpoolTest, UnwritableFolderIsAPerFileError) {
    MultipartSpool spool(dir.path() / "missing", "files", {3, 10, 8}, nullptr);
    ASSERT_TRUE(feed(spool, {{true, "files", "a.fit"}, {false, "abc", ""}}));
    EXPECT_FALSE(spool.parts()[0].create_error.empty());
    EXPECT_TRUE(spool.parts()[0].path.empty());
}

}  // namespace
}  // namespace gw
