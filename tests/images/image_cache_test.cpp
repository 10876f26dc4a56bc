/*
 * Checks the image cache's file layout. image_slug turns an object's fields into a file name, and
 * each slug owns a .json record plus, for pictures, a .bin file holding the bytes.
 * read_cache_entry reports picture, negative or none. Any record it cannot fully read as a current
 * version 2 entry counts as none, so the fetcher looks again.
 */
#include <gtest/gtest.h>

#include "images/image_cache.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

TEST(ImageSlug, JoinsLowersAndFoldsRunsOfOtherCharacters) {
    struct Case {
        Json obj;
        std::string slug;
    };
    // id, wiki and messier are joined in that order, skipping null and empty values. Letters are
    // lower-cased, and the Kelvin sign lowers to ASCII k, while Ω folds into a dash. Runs of other
    // characters become one dash. An empty result becomes x, and the slug is cut at 60 characters.
    const std::vector<Case> cases{
        {{{"id", "m31"}, {"wiki", "Andromeda Galaxy"}, {"messier", "M31"}},
         "m31-andromeda-galaxy-m31"},
        {{{"id", "u_1a2b"}, {"wiki", nullptr}, {"messier", ""}}, "u-1a2b"},
        {{{"id", " NGC 7000 "}, {"wiki", "North America Nebula"}},
         "-ngc-7000-north-america-nebula"},
        {{{"id", "Ωmega"}}, "-mega"},
        {{{"id",
           "\xE2\x84\xAA"
           "elvin"}},
         "kelvin"},  // the Kelvin sign lower-cases to k
        {{{"id", "!!!"}}, "-"},
        {{{"id", ""}}, "x"},
        {Json::object(), "x"},
        {{{"id", std::string(70, 'a')}}, std::string(60, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(image_slug(c.obj), c.slug) << c.obj.dump();
}

TEST(CacheEntry, PictureAndNegativeRecordsRoundTrip) {
    test::TempDir dir;
    write_picture_entry(dir.path(), "m31", {"JPEGDATA", "image/jpeg"});
    // The record holds only the content type and the version; the bytes go to m31.bin.
    EXPECT_EQ(test::read_file(dir / "m31.json"), "{\"ctype\": \"image/jpeg\", \"v\": 2}");
    CacheEntry got = read_cache_entry(dir.path(), "m31");
    ASSERT_EQ(got.kind, CacheEntry::Kind::picture);
    EXPECT_EQ(got.picture.bytes, "JPEGDATA");
    EXPECT_EQ(got.picture.content_type, "image/jpeg");

    // A negative entry leaves the older picture file where it is, unused.
    write_negative_entry(dir.path(), "m31", 1700000000.25);
    // The record keeps the fraction of the time.
    EXPECT_EQ(test::read_file(dir / "m31.json"),
              "{\"none\": true, \"ts\": 1700000000.25, \"v\": 2}");
    EXPECT_EQ(test::read_file(dir / "m31.bin"), "JPEGDATA");
    got = read_cache_entry(dir.path(), "m31");
    EXPECT_EQ(got.kind, CacheEntry::Kind::negative);
    EXPECT_EQ(got.ts, 1700000000.25);
}

TEST(CacheEntry, AnythingElseCountsAsNoEntry) {
    struct Case {
        const char* what;
        std::string meta;
        bool with_bin;
        CacheEntry::Kind kind;
    };
    // A picture counts only with its .bin file, version 2 and an image type. A negative needs
    // version 2 but neither ts nor a .bin file. Broken JSON or a non-object reads as none.
    const std::vector<Case> cases{
        {"picture", R"({"ctype": "image/png", "v": 2})", true, CacheEntry::Kind::picture},
        {"picture without its file", R"({"ctype": "image/png", "v": 2})", false,
         CacheEntry::Kind::none},
        {"old picture version", R"({"ctype": "image/png", "v": 1})", true, CacheEntry::Kind::none},
        {"no version", R"({"ctype": "image/png"})", true, CacheEntry::Kind::none},
        {"not an image", R"({"ctype": "text/html", "v": 2})", true, CacheEntry::Kind::none},
        {"unparseable", R"({"ctype": "image/png", )", true, CacheEntry::Kind::none},
        {"not an object", R"([1, 2])", true, CacheEntry::Kind::none},
        {"negative", R"({"none": true, "ts": 5, "v": 2})", false, CacheEntry::Kind::negative},
        {"negative without ts", R"({"none": true, "v": 2})", false, CacheEntry::Kind::negative},
        {"old negative version", R"({"none": true, "ts": 5, "v": 1})", true,
         CacheEntry::Kind::none},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::write_file(dir / "s.json", c.meta);
        if (c.with_bin) test::write_file(dir / "s.bin", "BYTES");
        const CacheEntry got = read_cache_entry(dir.path(), "s");
        EXPECT_EQ(got.kind, c.kind) << c.what;
        // A negative record without ts reads as time zero.
        if (got.kind == CacheEntry::Kind::negative && c.meta.find("ts") == std::string::npos) {
            EXPECT_EQ(got.ts, 0.0);
        }
    }
    test::TempDir empty;
    // A directory with no record at all also gives none.
    EXPECT_EQ(read_cache_entry(empty.path(), "s").kind, CacheEntry::Kind::none);
}

}  // namespace
}  // namespace gw
