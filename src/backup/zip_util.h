#pragma once
#include <filesystem>
#include <string>

#include <zip.h>

#include "common/utf8_path.h"

namespace gw {

// File names for libzip, which takes UTF-8 on every platform.
inline std::string zip_path_text(const std::filesystem::path& p) {
    return utf8_of(p);
}

inline std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

inline std::string zip_error_text(zip_t* za) {
    return zip_error_strerror(zip_get_error(za));
}

}  // namespace gw
