/*
 * Tests how work_out_version picks a version. A non-empty baked string wins. Otherwise it uses a
 * tag from git with its leading lower-case v's removed, or the commit hash when there is no tag,
 * and "dev" when git gives nothing. The GitRepo fixture builds a temporary repository with one
 * empty commit and skips when git cannot run. The last test checks that a source-tree build bakes
 * in no version and that app_version hands back the same stored string each time.
 */
#include "shell/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// A throw-away repository with one commit, tagged as asked.
class GitRepo : public ::testing::Test {
  protected:
    test::TempDir tmp;
    bool git(const std::string& args) {
        // -C runs git inside the temporary folder. The -c settings give a committer identity, so
        // the commit works without any user configuration. All output is discarded so only the
        // status counts.
        const std::string cmd = "git -C '" + tmp.path().string() +
                                "' -c user.name=t -c user.email=t@example.org " + args +
                                " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    void SetUp() override {
        if (!git("init -q") || !git("commit -q --allow-empty -m one"))
            GTEST_SKIP() << "git is not available";
    }
};

TEST_F(GitRepo, TagWithoutLeadingVs) {
    ASSERT_TRUE(git("tag v0.7.0"));
    EXPECT_EQ(work_out_version("", tmp.path()), "0.7.0");
    ASSERT_TRUE(git("tag -d v0.7.0") && git("tag vv2"));
    // Every leading 'v' is stripped, so "vv2" gives "2".
    EXPECT_EQ(work_out_version("", tmp.path()), "2");
    ASSERT_TRUE(git("tag -d vv2") && git("tag Version-3"));
    EXPECT_EQ(work_out_version("", tmp.path()), "Version-3");  // only lower-case v is removed
}

TEST_F(GitRepo, UntaggedTreeGivesTheCommit) {
    const std::string v = work_out_version("", tmp.path());
    // At least seven lowercase hex digits, which is an abbreviated commit hash.
    EXPECT_GE(v.size(), 7u);
    EXPECT_EQ(v.find_first_not_of("0123456789abcdef"), std::string::npos) << v;
}

TEST(Version, Fallbacks) {
    test::TempDir not_a_repo;
    EXPECT_EQ(work_out_version("0.6.9", not_a_repo.path()), "0.6.9");
    // The third argument is the git program to run; when it does not exist the result is "dev".
    EXPECT_EQ(work_out_version("", not_a_repo.path(), "/nonexistent/git"), "dev");
    EXPECT_EQ(work_out_version("", not_a_repo.path()), "dev");  // git prints nothing on stdout
}

TEST(Version, SourceTreeRunCarriesNoBakedVersionAndIsStable) {
    EXPECT_STREQ(BAKED_VERSION, "");
    EXPECT_FALSE(app_version().empty());
    // The same address on both calls shows that the version is worked out once and stored.
    EXPECT_EQ(&app_version(), &app_version());
}

}  // namespace
}  // namespace gw
