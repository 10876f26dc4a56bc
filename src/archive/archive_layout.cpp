/*
 * Turns frame facts into archive path pieces: frame-type folders in both directions, names cleaned
 * into portable segments, object slugs, frame types from IMAGETYP and session folders from
 * timestamps. move_file relocates files within the archive. Only session_folder_name, which reads
 * the local time zone, and move_file, which touches the disk, depend on more than their arguments.
 * obj_slug finishes with safe_segment, which relies on the control-character and device-name
 * checks.
 */
#include "archive/archive_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/safe_paths.h"
#include "common/text.h"
#include "platform/base/os_time.h"

namespace gw {

namespace {

// C0 controls (NUL among them) and DEL: the ZIP writer, terminals and file managers choke on
// them.
bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool is_slug_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '_' || c == '-';
}

// True when the stem before the first dot names a Windows device, the one thing the segment
// check refuses that a well-formed name can still be.
bool device_stem(std::string_view name) {
    static constexpr std::array<std::string_view, 22> DEVICES = {
        "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
    // Only the stem before the first dot is compared, lower-cased, so "AUX.fit" and "Con" both
    // match; a name with no dot is compared whole.
    const std::string stem = to_lower(name.substr(0, name.find('.')));
    for (auto d : DEVICES)
        if (stem == d) return true;
    return false;
}

bool std_localtime(std::time_t t, std::tm& out) {
    return local_time(t, out);
}

}  // namespace

std::string_view frame_folder(std::string_view frame_type) {
    for (const auto& [type, folder] : FRAME_TYPES)
        if (type == frame_type) return folder;
    // An unknown or empty type falls back to lights, the same default classify_frame uses.
    return "lights";
}

std::optional<std::string_view> frame_of_folder(std::string_view folder) {
    for (const auto& [dir, type] : FRAME_DIRS)
        if (dir == folder) return type;
    return std::nullopt;
}

std::string safe_segment(std::string_view name) {
    std::string seg(name);
    for (char& c : seg)
        if (is_control(c) || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    // This check runs after the replacements, so an empty name or one of only dots and blanks
    // becomes a single underscore; it also keeps back() below off an empty string.
    if (seg.find_first_not_of(". ") == std::string::npos) return "_";
    if (seg.back() == '.' || seg.back() == ' ') seg += '_';
    if (device_stem(seg)) {
        // With no dot, find gives npos and min clamps it to the size, so "com1" becomes "com1_"
        // and "aux.fit" becomes "aux_.fit".
        const std::size_t dot = std::min(seg.find('.'), seg.size());
        seg = seg.substr(0, dot) + "_" + seg.substr(dot);
    }
    return seg;
}

std::string obj_slug(std::string_view name) {
    std::string kept;
    for (char c : name)
        if (is_slug_char(c)) kept += c;
    const auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos) return "misc";
    const auto last = kept.find_last_not_of(' ');
    // For example, "  M 31!" keeps "  M 31", which is trimmed to "M 31" before the segment check.
    return safe_segment(kept.substr(first, last - first + 1));
}

std::string classify_frame(const Json& imagetyp) {
    std::string raw;
    if (imagetyp.is_string())
        raw = imagetyp.get<std::string>();
    else if (!imagetyp.is_null())
        raw = imagetyp.dump();  // numbers and logicals as the header wrote them
    std::string t;
    for (char c : to_lower(raw))
        if (c >= 'a' && c <= 'z') t += c;
    const auto starts = [&t](std::string_view p) { return t.starts_with(p); };
    if (t.empty() || t == "l" || t == "science" || starts("light")) return "light";
    if (starts("bias") || starts("zero")) return "bias";
    // Darks taken for flats are darks for the folders, however the software words them.
    if (starts("dark") || starts("flatdark")) return "dark";
    if (starts("flat") || starts("skyflat")) return "flat";
    return "light";
}

std::string session_folder_name(std::optional<double> epoch_seconds) {
    if (!epoch_seconds || !std::isfinite(*epoch_seconds)) return "undated";
    std::tm tm{};
    // Fractions are floored, so 59.9 s stays in the same minute. A timestamp that local_time
    // cannot convert also gives "undated".
    if (!std_localtime(static_cast<std::time_t>(std::floor(*epoch_seconds)), tm)) return "undated";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min);
    return buf;
}

void move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) return;
    if (ec != std::errc::cross_device_link)
        throw std::filesystem::filesystem_error("cannot move", from, to, ec);
    // Only a cross-device failure reaches this point. The copy throws on its own error, and the
    // source removal ignores errors, so a failed removal leaves the file in both places.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(from, ec);
}

}  // namespace gw
