/*
 * Checks the archive naming helpers. obj_slug and safe_segment turn names into path pieces.
 * classify_frame reads a frame type from a header value. frame_folder and frame_of_folder map
 * types to folders. session_folder_name names a folder after the local time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "archive/archive_layout.h"
#include "common/safe_paths.h"
#include "support/pinned_zone.h"

namespace gw {
namespace {

using test::PinnedZone;

TEST(ArchiveLayout, ObjectSlug) {
    // Slashes, apostrophes, brackets and non-ASCII bytes are dropped, and blanks at either end are
    // trimmed. A name with nothing left becomes misc. Reserved device names such as con or com1
    // gain an underscore, while com10 and console are not reserved.
    const std::pair<std::string, std::string> cases[] = {
        {"Andromeda Galaxy", "Andromeda Galaxy"},
        {"Pleiades / Seven Sisters", "Pleiades  Seven Sisters"},
        {"Witch's Broom", "Witchs Broom"},
        {"M 1 (Crab)", "M 1 Crab"},
        {"???", "misc"},
        {"", "misc"},
        {"  NGC-7000_a  ", "NGC-7000_a"},
        {"Ölberg Nebula", "lberg Nebula"},
        // Names the safe-path checks would refuse get an underscore.
        {"con", "con_"},
        {"CON", "CON_"},
        {"Aux", "Aux_"},
        {"nul?", "nul_"},
        {"com1", "com1_"},
        {"LPT9", "LPT9_"},
        {"com10", "com10"},
        {"console", "console"},
    };
    for (const auto& [name, slug] : cases) {
        EXPECT_EQ(obj_slug(name), slug) << name;
        // Every slug, used as a folder, must come back unchanged from safe_rel.
        EXPECT_EQ(safe_rel(slug + "/x.fit"), slug + "/x.fit") << name;
    }
}

TEST(ArchiveLayout, SafeSegmentPassesTheSegmentCheck) {
    // Control bytes become underscores. A reserved stem before the first dot gains an underscore,
    // as in NUL.x.fits. A trailing dot or blank gains one too, and a name of dots alone becomes
    // "_".
    const std::pair<std::string, std::string> cases[] = {
        {"m31.fit", "m31.fit"},
        {"con.fit", "con_.fit"},
        {"NUL.x.fits", "NUL_.x.fits"},
        {"aux", "aux_"},
        {"Flats 2024", "Flats 2024"},
        {"com3", "com3_"},
        {"name.", "name._"},
        {"name ", "name _"},
        {"...", "_"},
        {std::string("a\0b.fit", 7), "a_b.fit"},
        {"tab\there\x01\x1f\x7f.fit", "tab_here___.fit"},
        {"new\nline\r.fit", "new_line_.fit"},
        {".fit.fit", ".fit.fit"},
    };
    for (const auto& [name, want] : cases) {
        const std::string got = safe_segment(name);
        EXPECT_EQ(got, want) << name;
        EXPECT_EQ(safe_rel("obj/" + got), "obj/" + got) << name;
    }
}

TEST(ArchiveLayout, ClassifyFrame) {
    // Master Dark counts as light. So do null, numbers, booleans and empty text. Surrounding
    // blanks and quotes do not hide the type.
    const std::pair<Json, std::string> cases[] = {
        {"Light Frame", "light"}, {"L", "light"},
        {"Science", "light"},     {"Object", "light"},
        {"Bias Frame", "bias"},   {"ZERO", "bias"},
        {"Dark Frame", "dark"},   {"Dark Flat", "dark"},
        {"FLATDARK", "dark"},  // darks taken for flats go with the darks, whichever word leads
        {"Flat-Dark", "dark"},    {"Flat Field", "flat"},
        {"SKYFLAT", "flat"},      {"Master Dark", "light"},
        {nullptr, "light"},       {"  dark_frame ", "dark"},
        {"'Sky Flat'", "flat"},   {42, "light"},
        {true, "light"},          {"", "light"},
    };
    for (const auto& [value, type] : cases) EXPECT_EQ(classify_frame(value), type) << value.dump();
}

TEST(ArchiveLayout, FrameFolders) {
    for (const auto& [type, folder] : FRAME_TYPES) {
        EXPECT_EQ(frame_folder(type), folder);
        EXPECT_EQ(frame_of_folder(folder), type);
    }
    // An unknown type falls back to the lights folder. frame_of_folder accepts only the exact
    // folder name.
    EXPECT_EQ(frame_folder("other"), "lights");
    EXPECT_EQ(frame_of_folder("Lights"), std::nullopt);
    EXPECT_EQ(frame_of_folder("light"), std::nullopt);
}

TEST(ArchiveLayout, SessionFolderNameInLocalTime) {
    EXPECT_EQ(session_folder_name(std::nullopt), "undated");
    {
        PinnedZone zone("UTC0");
        EXPECT_EQ(session_folder_name(1709328600.0), "2024-03-01_2130");
        // Seconds are cut off, not rounded: 21:30:59.9 still names the 21:30 folder.
        EXPECT_EQ(session_folder_name(1709328659.9), "2024-03-01_2130");
        EXPECT_EQ(session_folder_name(0.0), "1970-01-01_0000");
    }
    {
        // Central Europe: UTC+1 in winter, UTC+2 from the last Sunday of March.
        PinnedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(session_folder_name(1709328600.0), "2024-03-01_2230");
        // With CEST at UTC+2, 22:00 UTC on 1 July rolls over to midnight on the 2nd.
        EXPECT_EQ(session_folder_name(1719871200.0), "2024-07-02_0000");  // 22:00 UTC in summer
    }
}

}  // namespace
}  // namespace gw
