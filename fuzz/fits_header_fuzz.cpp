// read_fits_header, header_size, image_geometry and every value parser on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "archive/fits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const gw::Json header = gw::read_fits_header(bytes);
    if (!header.is_object()) std::abort();
    // The map must always be valid JSON text: UTF-8 strings and finite numbers only.
    (void)header.dump();
    // The reply form refuses numbers that are not finite.
    try {
        (void)gw::dump_compact(header);
    } catch (const std::domain_error&) {
        std::abort();
    }
    const std::size_t offset = gw::header_size(bytes);
    if (offset == 0 || offset % gw::FITS_BLOCK != 0 ||
        offset > gw::FITS_BLOCK * gw::MAX_HEADER_BLOCKS)
        std::abort();
    (void)gw::image_geometry(header);

    for (const auto& item : header.items()) {
        (void)gw::parse_ra_hours(item.value());
        (void)gw::parse_dec_deg(item.value());
        (void)gw::parse_date_obs(item.value());
        (void)gw::date_epoch(item.value());
        (void)gw::extract_object_tokens(item.value());
    }
    // The raw bytes as typed text, too (a short prefix keeps runs quick).
    const gw::Json text = std::string(bytes.substr(0, 200));
    (void)gw::parse_ra_hours(text);
    (void)gw::parse_dec_deg(text);
    (void)gw::parse_date_obs(text);
    (void)gw::date_epoch(text);
    (void)gw::extract_object_tokens(text);
    return 0;
}
