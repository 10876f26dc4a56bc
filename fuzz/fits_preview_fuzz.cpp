// preview_png on arbitrary in-memory bytes; an odd length picks a small max_px from the last byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "archive/fits_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int max_px = size % 2 == 1 ? 1 + data[size - 1] % 64 : gw::PREVIEW_MAX_PX;
    const auto png = gw::preview_png(bytes, max_px);
    if (png && (png->size() < 8 || std::memcmp(png->data(), "\x89PNG\r\n\x1a\n", 8) != 0))
        std::abort();
    return 0;
}
