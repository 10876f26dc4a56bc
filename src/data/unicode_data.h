#pragma once
#include <cstdint>
#include <span>

// The tables of the text rules in common/unicode, generated from the Unicode Character Database
// by tools/gen_unicode_data.py. Every table is sorted by code point.
namespace gw::unicode_data {

// `cp` maps to MAPPED[start, start + length).
struct CaseMapping {
    char32_t cp;
    std::uint16_t start;
    std::uint8_t length;
};

struct CodeRange {
    char32_t first, last;
};

// Full case mappings of the root locale, without the Final_Sigma context rule.
extern const std::span<const CaseMapping> LOWER_MAP;
extern const std::span<const CaseMapping> UPPER_MAP;
extern const std::span<const char32_t> MAPPED;
extern const std::span<const CodeRange> WHITE_SPACE;
// The two properties the Final_Sigma rule reads.
extern const std::span<const CodeRange> CASED;
extern const std::span<const CodeRange> CASE_IGNORABLE;

}  // namespace gw::unicode_data
