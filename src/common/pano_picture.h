#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace gw {

// The extension of a file name as an upload reads it: the final component (after the last slash
// or backslash), the part after its last dot when that dot is neither the first nor the last
// character, lower-cased; empty when there is none.
std::string name_extension(std::string_view name);

// True for the picture types a panorama may have: jpg, jpeg, png and webp.
bool is_pano_picture_ext(std::string_view ext);

// The image media type of a panorama picture's file name; absent for any other type, which is
// never stored nor served as a panorama picture.
std::optional<std::string> pano_picture_type(std::string_view name);

}  // namespace gw
