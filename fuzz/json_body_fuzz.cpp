// The JSON body path of the endpoints on arbitrary bytes: the nesting bound, the parser and
// the typed member reads (whole numbers in and beyond the 64-bit range, bounded lists).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/json_depth.h"
#include "server/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    gw::Request req;
    gw::Checker check(req);
    const gw::Json b = check.body_object(body);
    if (!b.is_object()) std::abort();
    if (!check.ok() || b.empty()) return 0;
    // A document that got through is within the nesting bound, so recursive code is safe on it.
    if (gw::json_nesting_exceeds(body, gw::MAX_JSON_DEPTH)) std::abort();
    const gw::Json copy = b;
    (void)copy.dump(-1, ' ', false, gw::Json::error_handler_t::replace);
    for (const auto& item : b.items()) {
        const std::string& key = item.key();
        if (auto w = check.whole(b, key)) {
            // A whole number read from JSON is exactly the value written, never wrapped.
            const gw::Json& v = item.value();
            if (v.is_number_unsigned() && static_cast<std::uint64_t>(*w) != v.get<std::uint64_t>())
                std::abort();
            if (v.is_number_integer() && !v.is_number_unsigned() && *w != v.get<std::int64_t>())
                std::abort();
        }
        if (auto s = check.whole_saturated(b, key); s && item.value().is_number_unsigned()) {
            if (*s < 0) std::abort();
        }
        (void)check.number(b, key);
        (void)check.text(b, key);
        (void)check.boolean(b, key);
        (void)check.object(b, key);
        if (auto list = check.bounded_array(b, key, 100, 64))
            if (list->size() > 100) std::abort();
    }
    return 0;
}
