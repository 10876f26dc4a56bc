#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "common/utf8_path.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// Non-ASCII names survive the trip from UTF-8 text to a path on disk and back, on every system
// (on Windows a plain std::string would go through the C runtime's code page and come back as
// "JÃ¼rgen").
TEST(Utf8PathTest, NonAsciiNamesRoundTripThroughTheFileSystem) {
    const test::TempDir dir;
    const std::string names[] = {"Jürgen", "Ωmega Nebula", "月の写真", "emoji 🌌 frame.fits",
                                 "plain"};
    for (const std::string& name : names) {
        const fs::path file = dir.path() / path_of_utf8("archive é") / path_of_utf8(name);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "x";
        EXPECT_TRUE(fs::is_regular_file(file)) << name;
        EXPECT_EQ(utf8_of(file.filename()), name);
        EXPECT_EQ(generic_utf8_of(file.lexically_relative(dir.path())), "archive é/" + name);
    }
    std::size_t listed = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / path_of_utf8("archive é"))) {
        const std::string name = utf8_of(entry.path().filename());
        EXPECT_NE(std::find(std::begin(names), std::end(names), name), std::end(names)) << name;
        ++listed;
    }
    EXPECT_EQ(listed, std::size(names));
}

}  // namespace
}  // namespace gw
