/*
 * Reads semicolon-separated catalogue text into rows of exactly ADV_FIELD_COUNT fields, skipping
 * lines that begin with '#'. Fields 6, 7 and 8 are converted to numbers, and a row whose field
 * count is wrong or whose numbers fail is dropped silently. csv_adv_count counts the non-blank,
 * non-comment lines without checking their fields, so it can be higher than the number of rows
 * parsed.
 */
#include "store/advanced_csv.h"

#include <cmath>

#include "common/numfmt.h"
#include "common/text.h"

namespace gw {
namespace {

// Calls `fn` with each line, its LF or CR LF ending removed.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline is still handed on, and text ending in "\n" gives no extra
        // empty line, because the loop stops once nothing is left.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(line);
    }
}

// Empty field -> absent (ok); otherwise a finite number or a refusal.
bool convert(std::string_view field, std::optional<double>& out) {
    if (field.empty()) return true;
    auto value = parse_double(trim(field));
    if (!value || !std::isfinite(*value)) return false;
    out = *value;
    return true;
}

}  // namespace

std::size_t csv_adv_count(std::string_view text) {
    std::size_t n = 0;
    for_each_line(text, [&](std::string_view line) {
        // Lines of spaces alone are not counted; the parser has no such check, but a blank line
        // has one field, so it is dropped there too.
        if (!line.empty() && line.front() != '#' && !trim(line).empty()) ++n;
    });
    return n;
}

std::vector<AdvancedRow> parse_advanced_csv(std::string_view text) {
    std::vector<AdvancedRow> rows;
    for_each_line(text, [&](std::string_view line) {
        if (!line.empty() && line.front() == '#') return;
        AdvancedRow row;
        std::size_t n = 0;
        std::size_t start = 0;
        for (;;) {
            const auto sep = line.find(';', start);
            // Tested before storing, so a line with one field too many is dropped instead of
            // writing past the array.
            if (n == ADV_FIELD_COUNT) return;  // a 16th field
            // When no ';' remains, sep - start is huge and substr takes the rest of the line.
            row.fields[n++] = std::string(line.substr(start, sep - start));
            if (sep == std::string_view::npos) break;
            start = sep + 1;
        }
        if (n != ADV_FIELD_COUNT) return;
        // An empty field leaves the value absent; a field such as "abc" or "inf" drops the whole
        // row.
        if (!convert(row.fields[6], row.ra_hours) || !convert(row.fields[7], row.dec_deg) ||
            !convert(row.fields[8], row.vmag))
            return;
        rows.push_back(std::move(row));
    });
    return rows;
}

}  // namespace gw
