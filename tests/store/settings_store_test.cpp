/*
 * Tests the settings table, which stores JSON values as text under a key. It checks the defaults
 * returned for missing, null or unreadable rows, the exact stored text, that replacing a key keeps
 * its place, and the fallback rules of image_dir.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "store/database.h"
#include "support/test_db.h"

namespace gw {
namespace {

using test::TestDb;

TEST(Settings, MissingNullAndUndecodableValues) {
    TestDb t;
    EXPECT_EQ(t->setting("nothing"), nullptr);
    // The default comes back only when there is no usable value. A stored JSON null counts as a
    // value, so null is returned instead of the default.
    EXPECT_EQ(t->setting("nothing", 5), 5);

    t->set_setting("active_site_id", nullptr);
    EXPECT_EQ(t->setting("active_site_id", 5), nullptr);  // a stored null is a value

    t->execute("INSERT INTO settings (key, value) VALUES ('broken', 'not json'), ('empty', NULL)");
    // Text that does not parse as JSON falls back to the default, and so does an SQL NULL.
    EXPECT_EQ(t->setting("broken", 7), 7);
    EXPECT_EQ(t->setting("empty", 7), 7);

    t->set_setting("bortle", 4);
    // all_settings leaves out the broken and empty rows and keeps the stored null.
    EXPECT_EQ(dump_compact(t->all_settings()), R"({"active_site_id":null,"bortle":4})");
}

TEST(Settings, StoredTextIsOneLineWithUnicodeEscapes) {
    TestDb t;
    t->set_setting("word", "Ärger");
    t->set_setting("filters", Json::parse(R"({"broadband": true, "list": [1, 2.5]})"));
    EXPECT_EQ(t->query_one("SELECT value FROM settings WHERE key = 'word'")["value"],
              "\"\\u00c4rger\"");
    EXPECT_EQ(t->query_one("SELECT value FROM settings WHERE key = 'filters'")["value"],
              R"({"broadband": true, "list": [1, 2.5]})");
    EXPECT_EQ(t->setting("word"), "Ärger");
}

TEST(Settings, ReplacingAValueKeepsTheRowInPlace) {
    TestDb t;
    t->set_setting("a", 1);
    t->set_setting("b", 2);
    t->set_setting("a", 3);
    // Overwriting a keeps it ahead of b in all_settings, and the new value survives a reopen.
    EXPECT_EQ(dump_compact(t->all_settings()), R"({"a":3,"b":2})");
    t.reopen();
    EXPECT_EQ(t->setting("a"), 3);
}

TEST(Settings, ImageDirFallsBackOnlyForFalseLikeValues) {
    TestDb t;
    const std::string fallback = t.archive_path().string();
    struct Case {
        Json stored;
        std::string expected;
    };
    // image_dir returns the archive path when the stored value is null, empty text, false, 0 or an
    // empty array. Any other text is returned unchanged, leading space included.
    const std::vector<Case> cases = {
        {nullptr, fallback},        {"", fallback},
        {false, fallback},          {0, fallback},
        {Json::array(), fallback},  {" /data/astro", " /data/astro"},
        {"D:\\Astro", "D:\\Astro"},
    };
    EXPECT_EQ(t->image_dir(), fallback);
    for (const auto& c : cases) {
        t->set_setting("image_dir", c.stored);
        EXPECT_EQ(t->image_dir(), c.expected) << c.stored.dump();
    }
}

}  // namespace
}  // namespace gw
