#include "server/static_files.h"

#include <fstream>
#include <memory>
#include <vector>

#include "common/http_error.h"
#include "common/safe_paths.h"
#include "common/text.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr size_t FILE_CHUNK = 64 * 1024;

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
    std::string_view rel = url_path;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    if (rel.empty()) return std::nullopt;
    auto target = safe_join(root, rel);
    if (!target) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(*target, ec)) return std::nullopt;
    return target;
}

std::string content_type_for(const fs::path& file) {
    const std::string ext = to_lower(file.extension().string());
    for (const auto& entry : CONTENT_TYPES)
        if (ext == entry.ext) return entry.type;
    return "text/plain; charset=utf-8";
}

void reply_file(httplib::Response& res, const fs::path& file, const std::string& content_type) {
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!*in || ec) throw HttpError(404, "Not Found");
    res.status = 200;
    if (size == 0) {
        res.set_content("", content_type);
        return;
    }
    res.set_content_provider(static_cast<size_t>(size), content_type,
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buf(std::min(length, FILE_CHUNK));
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                 const auto got = in->gcount();
                                 if (got <= 0) return false;
                                 return sink.write(buf.data(), static_cast<size_t>(got));
                             });
}

}  // namespace gw
