/*
 * Lists search tokens from an object name, lower-cased first. Designations come first: a short
 * letter run, separators, and one or two numbers. Next come words of four or more letters that are
 * neither stopwords nor already listed. Last come joins of two and three consecutive kept words.
 * Tokens keep first-seen order without duplicates.
 */
#include "archive/fits_tokens.h"

#include <algorithm>
#include <optional>

#include "archive/fits_text.h"
#include "common/text.h"
#include "common/unicode.h"

namespace gw {

// Never kept by the word pass, nor joined.
const std::set<std::string, std::less<>> STOPWORDS = {
    "bad",    "bin",    "fit",    "raw",    "bias",    "bin1",      "bin2",           "dark",
    "data",   "fits",   "flat",   "good",   "lrgb",    "test",      "astro",          "final",
    "frame",  "image",  "light",  "pilot",  "stack",   "trial",     "camera",         "filter",
    "frames", "images", "master", "mosaic", "capture", "luminance", "luminancefilter"};

namespace {

using fits_detail::is_ascii_digit;
using fits_detail::is_ascii_letter;

bool is_alnum(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c);
}

bool is_separator(char c) {
    return is_space(c) || c == '_' || c == '.' || c == '-';
}

template <typename Pred>
size_t run_end(std::string_view s, size_t i, Pred pred) {
    while (i < s.size() && pred(s[i])) ++i;
    return i;
}

// Appends only unseen tokens, found by linear search, so a token's first occurrence fixes its
// place.
void add(std::vector<std::string>& tokens, std::string token) {
    if (std::find(tokens.begin(), tokens.end(), token) == tokens.end())
        tokens.push_back(std::move(token));
}

struct Designation {
    size_t end;
    std::string token;
};

// A designation starting at `i` (a letter not after a letter or digit): 1-6 letters, separators,
// 1-5 digits, optionally separators and 1-5 more digits, then no letter or digit. Runs are taken
// whole; the second number is taken whenever the designation can end after it.
std::optional<Designation> designation_at(std::string_view s, size_t i) {
    const size_t letters_end = run_end(s, i, is_ascii_letter);
    if (letters_end - i > 6) return std::nullopt;
    const size_t num1 = run_end(s, letters_end, is_separator);
    const size_t num1_end = run_end(s, num1, is_ascii_digit);
    if (num1_end == num1 || num1_end - num1 > 5) return std::nullopt;
    std::string token(s.substr(i, letters_end - i));
    // The separators before the first number are dropped: "m 31" and "m-31" both give "m31".
    token += s.substr(num1, num1_end - num1);

    const size_t num2 = run_end(s, num1_end, is_separator);
    const size_t num2_end = run_end(s, num2, is_ascii_digit);
    if (num2 > num1_end && num2_end > num2 && num2_end - num2 <= 5 &&
        (num2_end == s.size() || !is_alnum(s[num2_end]))) {
        // Between the two numbers only blanks go, so "sh2_155" stays "sh2_155" while "ngc 1 2"
        // gives "ngc12".
        for (size_t k = num1_end; k < num2_end; ++k)
            if (!is_space(s[k])) token += s[k];
        return Designation{num2_end, std::move(token)};
    }
    // Without a second number the designation must end at a non-alphanumeric: "m31a" gives none,
    // while "ic 434 b" falls back to "ic434".
    if (num1_end < s.size() && is_alnum(s[num1_end])) return std::nullopt;
    return Designation{num1_end, std::move(token)};
}

}  // namespace

std::vector<std::string> extract_object_tokens(const Json& value) {
    const auto raw = fits_detail::parser_text(value);
    const std::string text = raw ? unicode_lower(*raw) : std::string();
    std::vector<std::string> tokens;

    for (size_t i = 0; i < text.size();) {
        if (is_ascii_letter(text[i]) && (i == 0 || !is_alnum(text[i - 1]))) {
            if (auto d = designation_at(text, i)) {
                add(tokens, std::move(d->token));
                i = d->end;
                continue;
            }
        }
        ++i;
    }

    std::vector<std::string> words;
    for (size_t i = 0; i < text.size();) {
        const size_t end = run_end(text, i, is_ascii_letter);
        if (end == i) {
            ++i;
            continue;
        }
        std::string word = text.substr(i, end - i);
        i = end;
        // Example: "Orion Nebula M42" yields m42 from the first pass, then orion and nebula, then
        // orionnebula from the joins.
        if (word.size() < 4 || STOPWORDS.count(word) ||
            std::find(tokens.begin(), tokens.end(), word) != tokens.end())
            continue;
        tokens.push_back(word);
        words.push_back(std::move(word));
    }

    // Joins run over kept words only, so "orion the nebula" still gives "orionnebula".
    for (size_t n = 2; n <= 3; ++n)
        for (size_t i = 0; i + n <= words.size(); ++i) {
            std::string joined;
            for (size_t k = i; k < i + n; ++k) joined += words[k];
            add(tokens, std::move(joined));
        }
    return tokens;
}

}  // namespace gw
