/*
 * Splits a multipart/form-data body into part headers and runs of part data for a streaming form
 * reader, and parses the Content-Type and Content-Disposition values it needs. A caller gets the
 * boundary from multipart_boundary, builds a MultipartScanner with a header sink and a data sink,
 * feeds body pieces (copied or read in place through space()), then calls finish. feed fills the
 * buffer and calls process only once the buffer is full; finish runs process once more with at_end
 * set. process moves through preamble, headers, body and epilogue. It passes the bytes between
 * delimiters to the data sink and each header block, parsed by parse_part_headers, to the header
 * sink. It moves the undecided tail to the buffer's front for the next round.
 */
#include "server/multipart_scan.h"

#include <algorithm>
#include <cstring>

namespace gw {

namespace {

// Blanks allowed between a delimiter and its line end (transport padding).
constexpr std::size_t MAX_PADDING = 64;

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Independent of the locale; bytes outside A–Z, including those at 0x80 and above, pass through
// unchanged.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The parameters after the first ';' of a header value, keys lower-cased, in order.
std::vector<std::pair<std::string, std::string>> header_params(std::string_view v) {
    std::vector<std::pair<std::string, std::string>> out;
    // Starting at the first ';' skips the media type or the disposition type.
    std::size_t i = v.find(';');
    while (i != std::string_view::npos && i < v.size()) {
        ++i;  // past ';'
        const std::size_t key_end = v.find_first_of("=;", i);
        std::string key(trim_blanks(v.substr(i, key_end - i)));
        std::transform(key.begin(), key.end(), key.begin(), ascii_lower);
        // A key with no '=' gets an empty value: "form-data; inline; name=a" yields ("inline", "")
        // and then ("name", "a").
        if (key_end == std::string_view::npos || v[key_end] == ';') {
            out.emplace_back(std::move(key), "");
            i = key_end;
            continue;
        }
        i = key_end + 1;
        while (i < v.size() && blank(v[i])) ++i;
        std::string value;
        if (i < v.size() && v[i] == '"') {
            for (++i; i < v.size() && v[i] != '"'; ++i) {
                // Only a quote or a backslash is escaped; any other backslash is kept, so
                // C:\dir\m31.fit stays intact.
                if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) ++i;
                value += v[i];
            }
            // With no closing quote, i has reached the end, find returns npos and the loop ends.
            i = v.find(';', i);  // whatever follows the closing quote is dropped
        } else {
            const std::size_t end = v.find(';', i);
            // An unquoted value runs to the next ';', or to the end when end is npos, and has its
            // blanks trimmed.
            value = trim_blanks(v.substr(i, end - i));
            i = end;
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// charset'language'percent-encoded, for UTF-8 and ISO-8859-1.
std::optional<std::string> decode_ext_value(std::string_view v) {
    const std::size_t q1 = v.find('\'');
    const std::size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
    // Both quotes are needed; the language tag between them is ignored.
    if (q2 == std::string_view::npos) return std::nullopt;
    const std::string_view charset = v.substr(0, q1);
    const bool latin1 = iequals(charset, "iso-8859-1");
    if (!latin1 && !iequals(charset, "utf-8")) return std::nullopt;
    std::string out;
    for (std::size_t i = q2 + 1; i < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        if (c == '%') {
            // A '%' needs two more bytes; "a%4" at the end of the value fails the whole decode.
            if (i + 2 >= v.size()) return std::nullopt;
            const int hi = hex_value(v[i + 1]);
            const int lo = hex_value(v[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<unsigned char>(hi * 16 + lo);
            i += 2;
        }
        // A Latin-1 byte of 0x80 or more becomes two UTF-8 bytes: %E9 gives 0xC3 0xA9. UTF-8 input
        // is copied as it is.
        if (latin1 && c >= 0x80) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A part's header block (without its closing blank line): the Content-Disposition that matters.
PartHeader parse_part_headers(std::string_view block) {
    PartHeader header;
    // Lines without a colon are skipped. Each Content-Disposition line replaces the result of an
    // earlier one, so the last one wins.
    while (!block.empty()) {
        std::size_t nl = block.find('\n');
        std::string_view line = block.substr(0, nl);
        // With no newline left, the last line takes the rest of the block.
        block.remove_prefix(nl == std::string_view::npos ? block.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (iequals(trim_blanks(line.substr(0, colon)), "content-disposition"))
            header = parse_content_disposition(line.substr(colon + 1));
    }
    return header;
}

enum class After { open, close, not_delimiter, need_more, malformed };

// What follows a delimiter: "--" closes the form, blanks and a line end open a part (`next`
// is set past the line end); anything else makes it data.
After classify_after(const char* p, std::size_t n, std::size_t& next) {
    if (n == 0) return After::need_more;
    if (p[0] == '-') {
        // "-" alone can't be decided yet; "-" followed by anything but "-" means the match was
        // part of the data.
        if (n < 2) return After::need_more;
        return p[1] == '-' ? After::close : After::not_delimiter;
    }
    std::size_t i = 0;
    while (i < n && blank(p[i])) {
        // Up to 64 blanks are accepted; the 65th makes the body malformed, which bounds how far a
        // delimiter's tail can reach.
        if (++i > MAX_PADDING) return After::malformed;
    }
    if (i == n) return After::need_more;
    if (p[i] == '\n') {
        next = i + 1;
        return After::open;
    }
    // A CR not followed by LF makes the match data.
    if (p[i] != '\r') return After::not_delimiter;
    if (i + 1 == n) return After::need_more;
    if (p[i + 1] != '\n') return After::not_delimiter;
    next = i + 2;
    return After::open;
}

// The end of a header block starting at p: the offset past its blank line, and the block's
// length without it. False when no blank line is in view.
bool find_header_end(const char* p, std::size_t n, std::size_t& block_len, std::size_t& next) {
    std::size_t line = 0;
    while (line < n) {
        const void* nl = std::memchr(p + line, '\n', n - line);
        if (!nl) return false;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
        if (at == line || (at == line + 1 && p[line] == '\r')) {
            block_len = line;
            next = at + 1;
            return true;
        }
        line = at + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    // The type is the text before the first ';', compared case-insensitively.
    const std::string_view type = trim_blanks(content_type.substr(0, content_type.find(';')));
    if (!iequals(type, "multipart/form-data")) return std::nullopt;
    for (auto& [key, value] : header_params(content_type))
        if (key == "boundary") {
            // Only the first boundary parameter counts; if it is empty or too long, there is no
            // boundary.
            if (value.empty() || value.size() > MAX_BOUNDARY) return std::nullopt;
            return value;
        }
    return std::nullopt;
}

PartHeader parse_content_disposition(std::string_view value) {
    PartHeader header;
    std::optional<std::string> extended;
    bool have_name = false;
    bool have_file = false;
    for (auto& [key, v] : header_params(value)) {
        // The first name and the first filename win; later duplicates are ignored.
        if (key == "name" && !have_name) {
            header.name = std::move(v);
            have_name = true;
        } else if (key == "filename" && !have_file) {
            header.filename = std::move(v);
            have_file = true;
        } else if (key == "filename*" && !extended) {
            // A filename* that fails to decode leaves extended empty, so a later filename* is
            // still tried.
            extended = decode_ext_value(v);
        }
    }
    // An empty decoded filename* does not replace the plain filename.
    if (extended && !extended->empty()) header.filename = std::move(*extended);
    return header;
}

// The floor on the buffer size leaves room for a header block at its limit, or a delimiter with
// full padding, to sit undecided at the front while new bytes are still accepted.
MultipartScanner::MultipartScanner(std::string_view boundary, HeaderFn on_header, DataFn on_data,
                                   std::size_t buffer_bytes, ReleaseFn on_release)
    : delimiter_("\r\n--" + std::string(boundary)),
      searcher_(delimiter_.cbegin(), delimiter_.cend()),
      on_header_(std::move(on_header)),
      on_data_(std::move(on_data)),
      on_release_(std::move(on_release)),
      buf_(std::max(buffer_bytes, MIN_BUFFER + delimiter_.size() + MAX_PADDING)) {
    if (on_release_) spare_.resize(buf_.size());
    // The body's first delimiter may come without the line end before it.
    std::memcpy(buf_.data(), "\r\n", 2);
    len_ = 2;
}

MultipartScanner::~MultipartScanner() {
    // Both buffers are reported as released before the vectors free them.
    if (!on_release_) return;
    on_release_(buf_.data(), buf_.data() + buf_.size());
    on_release_(spare_.data(), spare_.data() + spare_.size());
}

bool MultipartScanner::feed(const char* data, std::size_t size) {
    while (size > 0) {
        // Once the form is closed, the rest of the input is accepted and ignored.
        if (state_ == State::epilogue) return true;
        if (state_ == State::stopped || state_ == State::malformed) return false;
        const std::size_t n = std::min(size, buf_.size() - len_);
        // Bytes read through space() are already in place, so the copy is skipped.
        if (data != buf_.data() + len_) std::memcpy(buf_.data() + len_, data, n);
        len_ += n;
        data += n;
        size -= n;
        // Processing waits for a full buffer, so the sinks get long runs; a partial buffer waits
        // for more input or for finish.
        if (len_ == buf_.size()) process(false);
    }
    return state_ != State::stopped && state_ != State::malformed;
}

bool MultipartScanner::finish() {
    // With at_end set, an unclosed form or an unfinished header block or delimiter becomes
    // malformed.
    if (state_ == State::preamble || state_ == State::headers || state_ == State::body)
        process(true);
    return state_ == State::epilogue;
}

bool MultipartScanner::emit(std::size_t from, std::size_t to) {
    // Only body bytes are handed on; preamble bytes and empty ranges are dropped here.
    if (state_ != State::body || to <= from) return true;
    if (on_data_(buf_.data() + from, to - from)) return true;
    // A refusing sink stops the scan, and feed then returns false.
    state_ = State::stopped;
    return false;
}

// Works through the buffer as far as it can be decided and keeps the undecided rest (a
// possible delimiter start, or an incomplete header block) at its front.
void MultipartScanner::process(bool at_end) {
    // b stays valid through the loop because the buffers are swapped only after it.
    const char* b = buf_.data();
    std::size_t pos = 0;   // first byte not yet handed on or dropped
    std::size_t from = 0;  // where the delimiter search resumes
    while (state_ == State::preamble || state_ == State::headers || state_ == State::body) {
        if (state_ == State::headers) {
            std::size_t block_len = 0, next = 0;
            if (!find_header_end(b + pos, len_ - pos, block_len, next)) {
                // Past this a blank line found later would close too long a block anyway.
                if (at_end || len_ - pos > MAX_HEADER_BYTES + 2) state_ = State::malformed;
                break;
            }
            if (block_len > MAX_HEADER_BYTES) {
                state_ = State::malformed;
                break;
            }
            const PartHeader header = parse_part_headers(std::string_view(b + pos, block_len));
            pos += next;
            // The delimiter search restarts right after the header block.
            from = pos;
            state_ = State::body;
            // The header reaches its sink before any data of its part; a false result stops the
            // scan.
            if (!on_header_(header)) {
                state_ = State::stopped;
                break;
            }
            continue;
        }
        const char* hit = std::search(b + from, b + len_, searcher_);
        if (hit == b + len_) {
            if (at_end) {
                state_ = State::malformed;  // the form was never closed
                break;
            }
            // The last bytes may begin a delimiter that the next piece completes.
            const std::size_t keep = std::max(
                from, len_ >= delimiter_.size() ? len_ - (delimiter_.size() - 1) : std::size_t{0});
            // In preamble state emit hands on nothing, so advancing pos drops the preamble bytes.
            if (!emit(pos, std::max(pos, keep))) break;
            pos = std::max(pos, keep);
            break;
        }
        const std::size_t at = static_cast<std::size_t>(hit - b);
        const std::size_t after = at + delimiter_.size();
        std::size_t next = 0;
        const After kind = classify_after(b + after, len_ - after, next);
        if (kind == After::not_delimiter) {
            // The search resumes one byte on, so a real delimiter that overlaps this match is
            // still found.
            from = at + 1;
            continue;
        }
        if (kind == After::malformed || (kind == After::need_more && at_end)) {
            state_ = State::malformed;
            break;
        }
        // The data ends before the delimiter's CRLF, which belongs to the delimiter and not to the
        // part.
        if (!emit(pos, at)) break;
        pos = at;
        // The delimiter stays at the front, from at, to be classified with the next bytes.
        if (kind == After::need_more) break;
        if (kind == After::close) {
            state_ = State::epilogue;
            // After the closing delimiter, what is left of the buffer is epilogue and is dropped.
            pos = len_;
            break;
        }
        state_ = State::headers;
        // pos skips the delimiter, its padding and its line end; the next pass reads the part's
        // headers.
        pos = after + next;
    }
    // States that end the scan discard all that is left.
    if (state_ == State::epilogue || state_ == State::stopped || state_ == State::malformed)
        pos = len_;
    const std::size_t rest = len_ - pos;
    // spare_ is released before it is written. The old buf_, now spare_, is released at the next
    // swap or by the destructor, so bytes handed to a sink stay intact until then.
    if (on_release_ && pos > 0) {
        // What was handed on stays put; the undecided rest goes to the front of the other buffer.
        on_release_(spare_.data(), spare_.data() + spare_.size());
        std::memcpy(spare_.data(), b + pos, rest);
        buf_.swap(spare_);
    } else {
        // Without a release function the rest is moved within one buffer; memmove allows the
        // overlapping ranges.
        std::memmove(buf_.data(), b + pos, rest);
    }
    len_ = rest;
}

}  // namespace gw
