/*
 * Turns a URL path into a regular file under the static root, names its media type by extension,
 * and sends it. reply_file repeats the size and kind checks, so a file gone since resolve_static
 * still gives 404.
 */
#include "server/static_files.h"

#include "common/http_error.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "common/utf8_path.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

struct TypeEntry {
    const char* ext;
    const char* type;
};

constexpr TypeEntry CONTENT_TYPES[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".wasm", "application/wasm"},
};

}  // namespace

std::optional<fs::path> resolve_static(const fs::path& root, const std::string& url_path) {
    // Leading slashes are dropped so the path joins as relative to root; "/" or "//" leaves
    // nothing, which is refused.
    std::string_view rel = url_path;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    if (rel.empty()) return std::nullopt;
    auto target = safe_join(root, rel);
    if (!target) return std::nullopt;
    std::error_code ec;
    // An error in the check counts as false, so folders and unreadable entries both give absent.
    if (!fs::is_regular_file(*target, ec)) return std::nullopt;
    return target;
}

std::string content_type_for(const fs::path& file) {
    // Lowered first, so "LOGO.PNG" matches ".png"; a file with no extension gives empty text,
    // which no entry matches, and falls to text/plain.
    const std::string ext = to_lower(utf8_of(file.extension()));
    for (const auto& entry : CONTENT_TYPES)
        if (ext == entry.ext) return entry.type;
    return "text/plain; charset=utf-8";
}

void reply_file(Reply& res, const fs::path& file, const std::string& content_type) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // A failed size query or a non-regular file both give 404.
    if (ec || !fs::is_regular_file(file, ec)) throw HttpError(404, "Not Found");
    res.status = 200;
    res.set_file(file, size, content_type);
}

}  // namespace gw
