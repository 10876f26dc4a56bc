#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

// One data line of the advanced catalogue file: 15 fields separated by ';', no quoting.
inline constexpr std::size_t ADV_FIELD_COUNT = 15;
inline constexpr std::array<const char*, ADV_FIELD_COUNT> ADV_COLUMNS{
    "id",   "primary_name", "messier",       "ngcic",    "other", "otype", "ra_hours", "dec_deg",
    "vmag", "size_am",      "constellation", "distance", "wiki",  "blurb", "search"};

struct AdvancedRow {
    std::array<std::string, ADV_FIELD_COUNT> fields;  // text columns verbatim
    std::optional<double> ra_hours, dec_deg, vmag;    // empty field -> absent
};

// Lines that are neither comments ('#' first) nor empty or white space only.
std::size_t csv_adv_count(std::string_view text);

// The usable data lines, in file order; lines with the wrong field count or a coordinate or
// magnitude that is not a finite decimal number are skipped.
std::vector<AdvancedRow> parse_advanced_csv(std::string_view text);

}  // namespace gw
