/*
 * Implements header lookup and the body setters of Request and Reply. Header names compare
 * case-insensitively for ASCII letters only, through same_header_name. Each Reply body setter
 * clears all four body forms first, so no earlier body stays beside the new one, and then replaces
 * the Content-Type header.
 */
#include "server/http_types.h"

#include <algorithm>

#include "common/text.h"

namespace gw {

// Only ASCII A to Z are folded, byte by byte, and any other byte (UTF-8 included) must match
// exactly; e.g. Content-Type matches content-type, but a name with a trailing space does not,
// because the lengths differ.
bool same_header_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A linear scan that returns the first matching field, so the later values of a repeated header
// show up only in header_count.
std::string Request::header(std::string_view name) const {
    for (const auto& field : headers)
        if (same_header_name(field.name, name)) return field.value;
    return {};
}

std::size_t Request::header_count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(),
        [name](const HeaderField& field) { return same_header_name(field.name, name); }));
}

bool Request::is_multipart_form_data() const {
    return to_lower(trim(header("Content-Type"))).starts_with("multipart/form-data");
}

// A request with no body source counts as fully read.
bool Request::read_body(const BodySink& sink, const BodyPlace& place) const {
    return !body || body->read(sink, place);
}

// Erasing first leaves at most one field of that name, and that field sits at the end of the list.
void Reply::set_header(std::string_view name, std::string value) {
    erase_header(name);
    headers.push_back(HeaderField{std::string(name), std::move(value)});
}

void Reply::erase_header(std::string_view name) {
    std::erase_if(headers, [name](const HeaderField& f) { return same_header_name(f.name, name); });
}

std::string Reply::header(std::string_view name) const {
    for (const auto& field : headers)
        if (same_header_name(field.name, name)) return field.value;
    return {};
}

// shared_later is set back to nullptr so that has_body() no longer reports a pending shared body.
void Reply::clear_body() {
    body.clear();
    shared.reset();
    shared_later = nullptr;
    file.clear();
    file_size = 0;
}

void Reply::set_text(std::string text, std::string content_type) {
    clear_body();
    body = std::move(text);
    set_header("Content-Type", std::move(content_type));
}

void Reply::set_shared(SharedText text, std::string content_type) {
    clear_body();
    shared = std::move(text);
    set_header("Content-Type", std::move(content_type));
}

void Reply::set_shared_later(std::function<void(SharedTextReady)> wait, std::string content_type) {
    clear_body();
    shared_later = std::move(wait);
    set_header("Content-Type", std::move(content_type));
}

void Reply::set_file(std::filesystem::path path, std::uint64_t size, std::string content_type) {
    clear_body();
    file = std::move(path);
    file_size = size;
    set_header("Content-Type", std::move(content_type));
}

}  // namespace gw
