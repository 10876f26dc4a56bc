#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace gw {

inline constexpr int CACHE_VERSION = 2;
inline constexpr int NEG_VERSION = 2;
inline constexpr double NEG_TTL = 86400.0;

// A picture as downloaded: its bytes and its media type.
struct Picture {
    std::string bytes;
    std::string content_type;
};

// The cache name of an object: the non-empty ones of id, wiki and messier joined by hyphens,
// lower-cased, every run of characters other than a-z and 0-9 turned into one hyphen, cut to
// 60 characters; "x" when nothing is left. Objects with equal slugs share one entry.
std::string image_slug(const Json& obj);

// Text of a record member: strings as they are, numbers in their shortest form, else empty.
std::string member_text(const Json& obj, const char* key);

// What the cache holds for a slug: "{slug}.bin" with the bytes and "{slug}.json" with the meta
// record, {"ctype": ..., "v": 2} or {"none": true, "ts": seconds, "v": 2}.
struct CacheEntry {
    enum class Kind { none, picture, negative };
    Kind kind = Kind::none;
    Picture picture;
    double ts = 0;  // negative entries: when written
};

// Reads the entry; anything unreadable, of another version, a picture entry without its ".bin"
// file, or one whose type is not an image counts as none. Negative entries are given whatever
// their age.
CacheEntry read_cache_entry(const std::filesystem::path& dir, const std::string& slug);

// Picture first, meta record last, each written atomically, so that a reader never sees a meta
// record before its picture is complete.
void write_picture_entry(const std::filesystem::path& dir, const std::string& slug,
                         const Picture& picture);
// Leaves an older ".bin" in place; it is not used while the meta record is negative.
void write_negative_entry(const std::filesystem::path& dir, const std::string& slug, double now);

// The media type of a Content-Type value: the part before any semicolon, white space trimmed,
// lower-cased ("image/svg+xml" from "Image/SVG+XML ;charset=utf-8"). Every test of a type and
// every stored type goes through it, so that no spelling slips past a check.
std::string media_type(std::string_view content_type);

// Whether a content type names an image / an SVG document (by its media type).
bool is_image_type(const std::string& content_type);
bool is_svg_type(const std::string& content_type);

}  // namespace gw
