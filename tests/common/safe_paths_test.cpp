/*
 * Checks three path guards. safe_token accepts only tokens of 1 to 64 ASCII letters, digits,
 * underscores and hyphens that start with a letter or digit, or a non-negative whole number.
 * safe_rel cleans a relative path into forward-slash form or refuses it. safe_join resolves a
 * relative value under a root, following links, and refuses anything that ends outside the root or
 * at the root itself. The fixture builds a root with a sub folder plus an outside folder holding a
 * file; link tests skip where links cannot be made.
 */
#include "common/safe_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using std::nullopt;
using std::optional;
using std::string;

TEST(SafeToken, AcceptsOnlyTheTokenPattern) {
    // 1 + 62 + 1 gives 64 characters, the longest accepted; one more character is refused.
    const string max64 = "A" + string(62, 'b') + "9";
    struct Case {
        optional<string> value;
        bool ok;
    } cases[] = {
        {"a", true},
        {max64, true},
        {"u_abc-12", true},
        {"Z9_-", true},
        {max64 + "x", false},
        {"", false},
        {"-a", false},
        {"_a", false},
        {"a.b", false},
        {"a b", false},
        {"..\\x", false},
        {"a/b", false},
        {" a", false},
        {"a ", false},
        {"a\nb", false},
        {"a\n", false},
        {"\xc3\xa9t\xc3\xa9", false},
        {nullopt, false},
    };
    for (const auto& c : cases) {
        // The text form is called through an optional string_view, and an absent case stays
        // absent.
        auto got = safe_token(c.value ? optional<std::string_view>(*c.value) : nullopt);
        if (c.ok) {
            EXPECT_EQ(got, c.value) << *c.value;
        } else {
            EXPECT_EQ(got, nullopt) << c.value.value_or("<absent>");
        }
    }
}

TEST(SafeToken, WholeNumberBecomesItsDigits) {
    EXPECT_EQ(safe_token(42), "42");
    // A negative number has no token.
    EXPECT_EQ(safe_token(-1), nullopt);
}

TEST(SafeRel, CleansOrRefuses) {
    // Backslashes become slashes, "." segments and doubled slashes are dropped, and ASCII and
    // Unicode spaces around the whole path are trimmed. Refused are absolute, UNC and drive paths,
    // "..", segments ending in a dot or space, NUL bytes, and device names with any extension;
    // com0 and com10 are accepted, so only com and lpt followed by 1 to 9 are devices.
    struct Case {
        string in;
        optional<string> out;
    } cases[] = {
        {"a\\b\\c.fits", "a/b/c.fits"},
        {"./a//b/.", "a/b"},
        {"  a/b.fits \t", "a/b.fits"},
        {"\xe2\x80\x83x.fits\xc2\xa0", "x.fits"},  // em space and no-break space trimmed
        {"ab:c", "ab:c"},
        {"com10/x", "com10/x"},
        {"com0/lpt/console.log", "com0/lpt/console.log"},
        {" con/x", nullopt},   // trimmed first, so the segment is "con"
        {"a/ con", "a/ con"},  // a leading space keeps the stem from being a device name
        {"M 31/Light/f.fits", "M 31/Light/f.fits"},
        {"/a", nullopt},
        {"\\\\server\\share\\x", nullopt},
        {"\\x", nullopt},
        {"C:/x", nullopt},
        {"c:x", nullopt},
        {"C:", nullopt},
        {"a/../b", nullopt},
        {"..", nullopt},
        {".", nullopt},
        {"./", nullopt},
        {"", nullopt},
        {"   ", nullopt},
        {"a/.../b", nullopt},
        {"a/b./c", nullopt},
        {"a /b", nullopt},
        {"a/. ./b", nullopt},
        {"nul", nullopt},
        {"NUL.txt", nullopt},
        {"x/com3.fits", nullopt},
        {"Aux.tar.gz", nullopt},
        {"LPT9.log", nullopt},
        {string("a\0b", 3), nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_rel(c.in), c.out) << "input: '" << c.in << "'";
    // An absent input gives an absent result.
    EXPECT_EQ(safe_rel(nullopt), nullopt);
}

class SafeJoin : public ::testing::Test {
  protected:
    test::TempDir tmp;
    fs::path root = tmp / "root";
    fs::path outside = tmp / "outside";
    void SetUp() override {
        fs::create_directories(root / "sub");
        fs::create_directories(outside);
        test::write_file(outside / "secret.txt", "x");
    }
    // The C++ library of the Windows build cannot make symbolic links (nor, without the
    // privilege, could Windows itself): the tests that need them are skipped there.
    bool links_possible() {
        std::error_code ec;
        // The error_code form does not throw; a relative link created without error shows that the
        // tests can make links.
        fs::create_symlink("sub", tmp / "probe-link", ec);
        return !ec;
    }
};

TEST_F(SafeJoin, GivesResolvedPathInsideRoot) {
    const fs::path real_root = fs::canonical(root);
    // Results are built on the canonical root, so they are compared with real_root rather than
    // root.
    EXPECT_EQ(safe_join(root, "sub/new.fits"), real_root / "sub" / "new.fits");
    // Parts that do not exist yet are allowed and appended after the resolved part.
    EXPECT_EQ(safe_join(root, "missing/dir/x.png"), real_root / "missing" / "dir" / "x.png");
    // The root itself need not exist either.
    EXPECT_EQ(safe_join(root / "not-yet", "x"), real_root / "not-yet" / "x");
}

TEST_F(SafeJoin, RefusesRootItselfAndUnsafeValues) {
    // Values that resolve to the root itself are refused, with or without a trailing slash.
    EXPECT_EQ(safe_join(root, "."), nullopt);
    EXPECT_EQ(safe_join(root, "./"), nullopt);
    EXPECT_EQ(safe_join(root, "../outside/secret.txt"), nullopt);
    EXPECT_EQ(safe_join(root, "/etc/passwd"), nullopt);
    EXPECT_EQ(safe_join(root, nullopt), nullopt);
}

TEST_F(SafeJoin, SymlinkPointingOutsideIsRefused) {
    if (!links_possible()) GTEST_SKIP() << "no symbolic links on this system";
    fs::create_directory_symlink(outside, root / "link");
    fs::create_symlink(outside / "secret.txt", root / "file-link");
    fs::create_symlink(outside / "not-there.txt", root / "dangling");
    EXPECT_EQ(safe_join(root, "link/secret.txt"), nullopt);
    // A new name under a link to an outside folder would also land outside.
    EXPECT_EQ(safe_join(root, "link/new.txt"), nullopt);
    EXPECT_EQ(safe_join(root, "file-link"), nullopt);
    // A write through a dangling link would land outside too.
    EXPECT_EQ(safe_join(root, "dangling"), nullopt);
}

TEST_F(SafeJoin, SymlinksStayingInsideAndSymlinkedRootAreFine) {
    if (!links_possible()) GTEST_SKIP() << "no symbolic links on this system";
    // The relative target "sub" makes inner point at root/sub, which stays inside.
    fs::create_directory_symlink("sub", root / "inner");
    fs::create_directory_symlink(root, tmp / "root-link");
    const fs::path real_root = fs::canonical(root);
    EXPECT_EQ(safe_join(root, "inner/a.fits"), real_root / "sub" / "a.fits");
    // A root given through a link is resolved first, so paths under it still count as inside.
    EXPECT_EQ(safe_join(tmp / "root-link", "sub/a.fits"), real_root / "sub" / "a.fits");
    EXPECT_EQ(safe_join(root, "inner"), real_root / "sub");
}

TEST_F(SafeJoin, SymlinkLoopGivesAbsent) {
    if (!links_possible()) GTEST_SKIP() << "no symbolic links on this system";
    fs::create_symlink("b", root / "a");
    fs::create_symlink("a", root / "b");
    // The loop makes resolution fail, which gives an absent result rather than an exception.
    EXPECT_EQ(safe_join(root, "a/x"), nullopt);
}

TEST_F(SafeJoin, ComparesWholeComponentsNotPrefixes) {
    if (!links_possible()) GTEST_SKIP() << "no symbolic links on this system";
    fs::create_directories(tmp / "root2");
    fs::create_directory_symlink(tmp / "root2", root / "sibling");
    // root2's path begins with the text of root's, so a plain prefix check would accept it; only a
    // comparison of whole components refuses it.
    EXPECT_EQ(safe_join(root, "sibling/x"), nullopt);
}

}  // namespace
}  // namespace gw
