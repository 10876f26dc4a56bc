#include "archive/fits_header.h"

#include <charconv>
#include <limits>
#include <string>
#include <unordered_set>

#include "archive/fits_text.h"
#include "common/text.h"

namespace gw {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool is_keyword_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Header bytes are Latin-1, so each byte is the character of the same number: besides the ASCII
// blanks, NEL (0x85) and the no-break space (0xA0) are white space too.
bool is_blank(char c) {
    return is_space(c) || c == '\x85' || c == '\xa0';
}

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return trim_right(s);
}

// A quoted value: doubled quotes stand for one, trailing blanks go, leading blanks stay,
// whatever follows the closing quote is a comment.
Json string_value(std::string_view text) {
    std::string out;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '\'') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\'') {
            out += '\'';
            ++i;
        } else {
            return latin1_to_utf8(trim_right(out));
        }
    }
    return latin1_to_utf8(trim_right(text.substr(1)));
}

bool is_integer_text(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (!fits_detail::is_ascii_digit(c)) return false;
    return true;
}

Json integer_value(std::string_view text) {
    const std::string_view s = text.front() == '+' ? text.substr(1) : text;
    long long v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec == std::errc() && res.ptr == s.data() + s.size()) return v;
    unsigned long long u = 0;
    res = std::from_chars(s.data(), s.data() + s.size(), u);
    if (res.ec == std::errc() && res.ptr == s.data() + s.size()) return u;
    // Wider than 64 bits: kept as written rather than rounded.
    return std::string(text);
}

Json parse_value(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty()) return nullptr;
    if (text.front() == '\'') return string_value(text);
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        text = trim_blanks(text.substr(0, slash));
        if (text.empty()) return nullptr;
    }
    if (text == "T") return true;
    if (text == "F") return false;
    if (is_integer_text(text)) return integer_value(text);
    if (const auto real = fits_detail::parse_decimal(text)) return *real;
    return latin1_to_utf8(text);
}

// Adds the record to the map when it is a keyword record whose keyword is new.
void parse_record(std::string_view rec, Json::object_t& map,
                  std::unordered_set<std::string_view>& seen) {
    if (starts_with(rec, "COMMENT") || starts_with(rec, "HISTORY")) return;
    size_t i = 0;
    while (i < rec.size() && is_blank(rec[i])) ++i;
    const size_t key_start = i;
    while (i < rec.size() && is_keyword_char(rec[i])) ++i;
    const size_t key_len = i - key_start;
    if (key_len == 0 || key_len > 8) return;
    while (i < rec.size() && is_blank(rec[i])) ++i;
    if (i >= rec.size() || rec[i] != '=') return;
    const std::string_view key = rec.substr(key_start, key_len);
    if (!seen.insert(key).second) return;
    // The map is built without its own per-insert key search; `seen` keeps keys unique.
    map.emplace_back(std::string(key), parse_value(rec.substr(i + 1)));
}

// Calls `on_record` for every record before the first one beginning with END, over at most
// MAX_HEADER_BLOCKS blocks. Gives the number of blocks the header takes by the header_size rule.
template <typename OnRecord>
size_t walk_records(std::string_view bytes, OnRecord&& on_record) {
    for (size_t k = 0; k < MAX_HEADER_BLOCKS; ++k) {
        const size_t start = k * FITS_BLOCK;
        const std::string_view block =
            start < bytes.size() ? bytes.substr(start, FITS_BLOCK) : std::string_view();
        if (block.size() < FITS_RECORD) return k + 1;
        for (size_t off = 0; off < FITS_BLOCK; off += FITS_RECORD) {
            const std::string_view rec =
                off < block.size() ? block.substr(off, FITS_RECORD) : std::string_view();
            if (starts_with(rec, "END")) return k + 1;
            on_record(rec);
        }
    }
    return MAX_HEADER_BLOCKS;
}

std::optional<long long> integer_member(const Json& header, const char* key) {
    const auto it = header.find(key);
    if (it == header.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() &&
        it->get<unsigned long long>() >
            static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    return it->get<long long>();
}

}  // namespace

Json read_fits_header(std::string_view bytes) {
    if (!starts_with(bytes, "SIMPLE")) return Json::object();
    Json::object_t map;
    std::unordered_set<std::string_view> seen;
    walk_records(bytes, [&](std::string_view rec) { parse_record(rec, map, seen); });
    return Json(std::move(map));
}

std::size_t header_size(std::string_view bytes) {
    return walk_records(bytes, [](std::string_view) {}) * FITS_BLOCK;
}

std::optional<ImageGeometry> image_geometry(const Json& header) {
    if (!header.is_object()) return std::nullopt;
    const auto naxis = header.contains("NAXIS") ? integer_member(header, "NAXIS") : 0LL;
    if (!naxis || *naxis < 2) return std::nullopt;
    const auto naxis1 = integer_member(header, "NAXIS1");
    const auto naxis2 = integer_member(header, "NAXIS2");
    const auto bitpix = integer_member(header, "BITPIX");
    if (!naxis1 || !naxis2 || !bitpix || *naxis1 <= 0 || *naxis2 <= 0) return std::nullopt;
    int bps = 0;
    switch (*bitpix) {
        case 8:
            bps = 1;
            break;
        case 16:
            bps = 2;
            break;
        case 32:
            bps = 4;
            break;
        case -32:
            bps = 4;
            break;
        case -64:
            bps = 8;
            break;
        default:
            return std::nullopt;
    }
    return ImageGeometry{static_cast<int>(*bitpix), *naxis1, *naxis2, bps};
}

}  // namespace gw
