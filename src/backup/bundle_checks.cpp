#include "backup/bundle_checks.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>

#include "common/json_number.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "store/text_form.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ID_SHOWN = 200;
constexpr std::uint64_t MB = 1048576;

// The id as the database compares it: 42, 42.0 and "42" name the same record.
std::string id_key(const Json& id) {
    long long whole = 0;
    if (id.is_number() && fit_whole(id, whole) == WholeFit::Fits) return std::to_string(whole);
    if (auto text = name_text(id)) return *text;
    return id.dump();
}

}  // namespace

void refuse_duplicate_ids(const Json& doc) {
    const std::pair<const char*, const char*> parts[] = {{"sites", "sites"},
                                                         {"rigs", "rigs"},
                                                         {"panoramas", "panoramas"},
                                                         {"customs", "custom targets"},
                                                         {"images", "images"}};
    for (const auto& [key, label] : parts) {
        const auto part = doc.find(key);
        if (part == doc.end() || !part->is_array()) continue;
        std::set<std::string> seen;
        for (const auto& entry : *part) {
            if (!entry.is_object()) continue;
            const auto id = entry.find("id");
            if (id == entry.end() || id->is_null()) continue;  // a fresh id is given
            std::string k = id_key(*id);
            if (!seen.insert(k).second)
                throw ImportRefused(std::string("The backup holds two ") + label + " with the id " +
                                    cut_chars(k, ID_SHOWN));
        }
    }
}

std::uint64_t restore_allowance(std::uint64_t bundle_bytes, const ImportLimits& limits) {
    const std::uint64_t ratio = limits.expansion_ratio;
    const std::uint64_t scaled =
        ratio && bundle_bytes > UINT64_MAX / ratio ? UINT64_MAX : bundle_bytes * ratio;
    return std::max(scaled, limits.min_allowance);
}

void refuse_expansion(std::uint64_t allowance) {
    throw ImportRefused("Backup zip unpacks to more than " + std::to_string(allowance / MB) +
                        " MB of files, too much for a file of its size");
}

void check_free_space(const fs::path& folder, std::uint64_t need, const ImportLimits& limits) {
    std::uint64_t free = 0;
    if (limits.free_bytes) {
        free = *limits.free_bytes;
    } else {
        // The nearest folder that exists stands for the disk.
        fs::path p = folder;
        std::error_code ec;
        while (!fs::exists(p, ec) && p.has_relative_path()) p = p.parent_path();
        const fs::space_info info = fs::space(p, ec);
        if (ec) return;  // unknown: the writes themselves will tell
        free = info.available;
    }
    if (need > free)
        throw ImportRefused(
            "Not enough free space to restore the backup: " + std::to_string(need / MB) +
            " MB needed, " + std::to_string(free / MB) + " MB free in " + utf8_of(folder));
}

}  // namespace gw
