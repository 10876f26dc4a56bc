/*
 * Checks resolve_static, which maps a request path to a canonical file under a static root or to
 * nothing, and content_type_for, which picks a reply type from a file's extension.
 */
#include <gtest/gtest.h>

#include "server/static_files.h"
#include "support/temp_dir.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

TEST(StaticFilesTest, ResolvesOnlyFilesInsideTheRoot) {
    TempDir dir;
    const auto root = dir / "static";
    write_file(root / "index.html", "<html>");
    write_file(root / "js" / "app.js", "x");
    write_file(dir / "secret.txt", "secret");
    // The symlinks pointing out of the root must be refused while the in-root alias is accepted,
    // so it is the link target that is checked, not the path as written.
    fs::create_symlink(dir / "secret.txt", root / "leak.txt");
    fs::create_directory_symlink(dir.path(), root / "up");
    fs::create_symlink(root / "index.html", root / "alias.html");

    EXPECT_EQ(resolve_static(root, "/js/app.js"), fs::canonical(root / "js" / "app.js"));
    EXPECT_TRUE(resolve_static(root, "/alias.html"));
    // Directories, traversal with slashes or backslashes, links leaving the root and missing files
    // all give nothing.
    for (const char* p : {"/", "/js", "/js/", "/leak.txt", "/up/secret.txt", "/../secret.txt",
                          "/js/../../secret.txt", "/js\\..\\..\\secret.txt", "/missing.css"})
        EXPECT_FALSE(resolve_static(root, p)) << p;
}

TEST(StaticFilesTest, ContentTypesByExtension) {
    // The extension match ignores case, and an unknown or absent extension falls back to plain
    // text.
    EXPECT_EQ(content_type_for("a/index.HTML"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("app.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("style.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("pano.jpeg"), "image/jpeg");
    EXPECT_EQ(content_type_for("favicon.ico"), "image/vnd.microsoft.icon");
    EXPECT_EQ(content_type_for("README"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace gw::test
