// The setup import on an arbitrary "setup.json" inside a well-formed bundle: whatever the
// document holds (any depth, types, sizes), the import restores it or refuses it with an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "import_harness.h"

namespace {

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A ZIP of stored members, so that every input reaches the document's parser.
std::string stored_zip(const std::vector<std::pair<std::string, std::string_view>>& members) {
    std::string out, central;
    for (const auto& [name, data] : members) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        for (std::uint32_t v : {20u, 0x800u, 0u, 0u, 0u}) put16(out, v);  // UTF-8 names
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0);
        out += name;
        out.append(data);
        put32(central, 0x02014b50);
        for (std::uint32_t v : {20u, 20u, 0x800u, 0u, 0u, 0u}) put16(central, v);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(name.size()));
        for (int i = 0; i < 4; ++i) put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    const auto at = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(members.size()));
    put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, at);
    put16(out, 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ImportSetup setup("gw-setup-json-fuzz");
    const std::string_view doc(reinterpret_cast<const char*>(data), size);
    // Files that a document may name, so that the restore runs as well.
    setup.import(stored_zip({{"setup.json", doc},
                             {"panos/p.jpg", "picture"},
                             {"panos/x.html", "<script></script>"},
                             {"library/a.fits", "frame"},
                             {"library/7", "frame"}}));
    return 0;
}
