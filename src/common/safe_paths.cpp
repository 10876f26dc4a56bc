/*
 * Checks tokens and relative paths that come from outside before they reach the disk. safe_token
 * accepts short ASCII tokens only. safe_rel gives a normalised slash-joined relative path,
 * refusing absolute paths, drive letters, ".." and Windows device names. safe_join resolves the
 * root and the joined path through their symbolic links and gives the result only when it lies
 * strictly inside the root.
 */
#include "common/safe_paths.h"

#include <algorithm>
#include <array>
#include <deque>

#include "common/text.h"
#include "common/utf8_path.h"
#include "platform/base/os_files.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr size_t TOKEN_MAX = 64;
// Links followed while resolving one path before it counts as a loop.
constexpr int MAX_SYMLINK_HOPS = 40;

// Compared against the part of a segment before its first dot, lower-cased, so "NUL.txt" and
// "Com1.tar.gz" are refused but "com10" is not.
const std::array<std::string_view, 22> WINDOWS_DEVICES = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

bool is_alnum_ascii(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence at s[i]; gives the code point and its length, or length 0.
std::pair<char32_t, size_t> decode_at(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {0, 0};
    // The lead byte keeps 7 - len payload bits: for three bytes, 0x7F >> 3 = 0x0F.
    char32_t cp = b0 & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

// Removes white space of any Unicode kind from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view s) {
    for (;;) {
        if (s.empty()) return s;
        auto [cp, len] = decode_at(s, 0);
        if (len == 0 || !is_unicode_space(cp)) break;
        s.remove_prefix(len);
    }
    for (;;) {
        if (s.empty()) return s;
        size_t start = s.size() - 1;
        // Steps back over at most three continuation bytes to the last character's lead byte: a
        // trailing U+3000, E3 80 80, starts two bytes before the end.
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        auto [cp, len] = decode_at(s, start);
        // Stops too when the last character is malformed, that is, when it does not decode to
        // exactly the remaining bytes.
        if (len != s.size() - start || !is_unicode_space(cp)) break;
        s.remove_suffix(len);
    }
    return s;
}

bool segment_ok(std::string_view seg) {
    // Refuses empty segments and any that end in a dot or a space, so ".", ".." and "a." never
    // pass.
    if (seg.empty() || seg.back() == '.' || seg.back() == ' ') return false;
    const auto first = seg.find_first_not_of(". ");
    if (first == std::string_view::npos) return false;
    const std::string stem = to_lower(seg.substr(0, seg.find('.')));
    return std::find(WINDOWS_DEVICES.begin(), WINDOWS_DEVICES.end(), stem) == WINDOWS_DEVICES.end();
}

// Absolute form of `p` with every symbolic link resolved, also dangling ones (a link whose target
// is missing still decides where a write would land); components that do not exist stay as
// written. Gives false on a system error or a loop of links.
bool resolve_lenient(const fs::path& p, fs::path& out) {
    std::error_code ec;
    const fs::path abs = fs::absolute(p, ec);
    if (ec) return false;
    fs::path result = abs.root_path();
    const fs::path rel = abs.relative_path();
    // Components still to visit; a link's target is pushed to the front, so it is resolved before
    // whatever followed the link.
    std::deque<fs::path> todo(rel.begin(), rel.end());
    int hops = 0;
    while (!todo.empty()) {
        const fs::path part = todo.front();
        todo.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (result != result.root_path()) result = result.parent_path();
            continue;
        }
        const fs::path next = result / part;
        const fs::file_status st = fs::symlink_status(next, ec);
        // Tested before ec, which a missing entry may also set, so a missing component is kept as
        // written rather than failing the whole resolution.
        if (st.type() == fs::file_type::not_found) {
            result = next;
            continue;
        }
        if (ec) return false;
        if (!fs::is_symlink(st)) {
            result = next;
            continue;
        }
        if (++hops > MAX_SYMLINK_HOPS) return false;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec) return false;
        // A relative target resolves from the link's directory, which `result` still holds; an
        // absolute one starts again from its own root.
        if (target.is_absolute()) result = target.root_path();
        const fs::path target_rel = target.relative_path();
        todo.insert(todo.begin(), target_rel.begin(), target_rel.end());
    }
    out = result;
    return true;
}

bool same_component(const fs::path& a, const fs::path& b) {
    return same_entry_name(a, b);
}

}  // namespace

bool matches_token_re(std::string_view value) {
    // One to 64 characters, the first an ASCII letter or digit, the rest letters, digits, '_' or
    // '-'.
    if (value.empty() || value.size() > TOKEN_MAX || !is_alnum_ascii(value.front())) return false;
    return std::all_of(value.begin() + 1, value.end(),
                       [](char c) { return is_alnum_ascii(c) || c == '_' || c == '-'; });
}

std::optional<std::string> safe_token(std::optional<std::string_view> value) {
    if (!value || !matches_token_re(*value)) return std::nullopt;
    return std::string(*value);
}

std::optional<std::string> safe_token(long long value) {
    // A negative number never passes, because its '-' comes first: -5 gives absence, 42 gives
    // "42".
    return safe_token(std::string_view(std::to_string(value)));
}

std::optional<std::string> safe_rel(std::optional<std::string_view> rel) {
    if (!rel) return std::nullopt;
    std::string text(trim_unicode(*rel));
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    if (text.front() == '/') return std::nullopt;
    const bool drive_prefix =
        text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (drive_prefix) return std::nullopt;

    std::vector<std::string> segments;
    for (auto& seg : split(text, '/')) {
        // Empty and "." segments are dropped: "a//./b" becomes "a/b", while "./" leaves nothing
        // and is refused.
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") return std::nullopt;
        segments.push_back(std::move(seg));
    }
    if (segments.empty()) return std::nullopt;
    for (const auto& seg : segments)
        if (!segment_ok(seg)) return std::nullopt;
    return join(segments, "/");
}

std::optional<fs::path> safe_join(const fs::path& root, std::optional<std::string_view> rel) {
    try {
        auto clean = safe_rel(rel);
        if (!clean) return std::nullopt;
        fs::path base, target;
        // Both sides resolve through links, so a link inside the root that points elsewhere counts
        // as outside.
        if (!resolve_lenient(root, base)) return std::nullopt;
        if (!resolve_lenient(base / path_of_utf8(*clean), target)) return std::nullopt;

        auto b = base.begin();
        auto t = target.begin();
        // Each root component must match the target's in turn; a target no longer than the root,
        // such as a link back to the root itself, is refused.
        for (; b != base.end(); ++b, ++t)
            if (t == target.end() || !same_component(*b, *t)) return std::nullopt;
        if (t == target.end()) return std::nullopt;
        return target;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace gw
