#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gw {

// The three checks every outside identifier or relative path passes before it names a file.
// They never throw; absent means "not found".

// 1 to 64 characters: an ASCII letter or digit, then letters, digits, '_' or '-'.
bool matches_token_re(std::string_view value);
std::optional<std::string> safe_token(std::optional<std::string_view> value);
std::optional<std::string> safe_token(long long value);

// Canonical relative path with forward slashes, or absent.
std::optional<std::string> safe_rel(std::optional<std::string_view> rel);

// Absolute resolved path strictly inside `root`, or absent.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& root,
                                               std::optional<std::string_view> rel);

}  // namespace gw
