#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "server/http_types.h"

namespace gw {

// The file of the static directory that a URL path names, or absent: a path that names a folder,
// nothing, or anything outside `root` (through "..", encoded dots, backslashes or symbolic
// links) is never served.
std::optional<std::filesystem::path> resolve_static(const std::filesystem::path& root,
                                                    const std::string& url_path);

// Media type by the file's extension ("text/plain" when unknown).
std::string content_type_for(const std::filesystem::path& file);

// Replies with the file's bytes, read in pieces as they are sent; 404 when it cannot be opened.
void reply_file(Reply& res, const std::filesystem::path& file, const std::string& content_type);

}  // namespace gw
