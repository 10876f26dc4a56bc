// The setup import on arbitrary bundle bytes: whatever the archive holds, the import either
// restores it or refuses it with an error, and never writes outside its folders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ImportSetup setup("gw-import-fuzz");
    setup.import(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
