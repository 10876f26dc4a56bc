/*
 * Reads a file name's lower-cased extension and maps the four panorama picture extensions to image
 * media types.
 */
#include "common/pano_picture.h"

#include <algorithm>
#include <cctype>

namespace gw {

std::string name_extension(std::string_view name) {
    const auto cut = name.find_last_of("/\\");
    const std::string_view base = cut == std::string_view::npos ? name : name.substr(cut + 1);
    const auto dot = base.rfind('.');
    // There is no extension for ".bashrc" (dot first) or "x." (dot last), while "a/B.JPG" gives
    // "jpg".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == base.size()) return {};
    std::string ext(base.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool is_pano_picture_ext(std::string_view ext) {
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp";
}

std::optional<std::string> pano_picture_type(std::string_view name) {
    const std::string ext = name_extension(name);
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    // png and webp name their own subtype: "image/png", "image/webp".
    if (ext == "png" || ext == "webp") return "image/" + ext;
    return std::nullopt;
}

}  // namespace gw
