#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

// What the form reader needs from a part's header block.
struct PartHeader {
    std::string name;
    std::string filename;  // empty for a text field
};

// The boundary of a multipart/form-data media type; none for another type or a boundary that
// is missing, empty or longer than MAX_BOUNDARY.
inline constexpr std::size_t MAX_BOUNDARY = 200;
std::optional<std::string> multipart_boundary(std::string_view content_type);

// The name and file name of a Content-Disposition value such as
// form-data; name="files"; filename="m31;2.fit". Quoted values may hold semicolons; a backslash
// escapes only a quote or a backslash, so Windows paths arrive intact. filename* (RFC 5987, UTF-8
// or ISO-8859-1) is taken over filename when it can be decoded.
PartHeader parse_content_disposition(std::string_view value);

// Splits a multipart body, fed in pieces of any size, into part headers and data pieces.
// The pieces are gathered into one large buffer and searched for the delimiter
// CRLF "--" boundary there, so the data reaches its sink in runs of nearly the buffer's size.
// A reader that reads straight into space() spares a copy. Given a release function, the
// scanner keeps two buffers in turn and tells before it writes over or frees one, so that a
// sink may go on using the data it was handed (a write in flight) after it returns.
// A delimiter is one only when "--" or optional blanks and a line end follow it; anything
// else is data. Preamble and epilogue are ignored; header lines may end in CRLF or LF.
class MultipartScanner {
  public:
    using HeaderFn = std::function<bool(const PartHeader&)>;
    using DataFn = std::function<bool(const char*, std::size_t)>;
    // The bytes from begin to end are about to be written over or freed.
    using ReleaseFn = std::function<void(const char* begin, const char* end)>;
    enum class State { preamble, headers, body, epilogue, stopped, malformed };

    static constexpr std::size_t DEFAULT_BUFFER = 1 << 20;
    // A part's header block longer than this makes the body malformed.
    static constexpr std::size_t MAX_HEADER_BYTES = 16 * 1024;
    // The buffer is never smaller than this.
    static constexpr std::size_t MIN_BUFFER = 4 * MAX_HEADER_BYTES;

    MultipartScanner(std::string_view boundary, HeaderFn on_header, DataFn on_data,
                     std::size_t buffer_bytes = DEFAULT_BUFFER, ReleaseFn on_release = {});
    ~MultipartScanner();
    MultipartScanner(const MultipartScanner&) = delete;
    MultipartScanner& operator=(const MultipartScanner&) = delete;

    // A piece of the body; false once reading should stop (a sink refused, or malformed).
    // After the closing delimiter the rest is taken and ignored. A piece read into space() is
    // taken where it lies.
    bool feed(const char* data, std::size_t size);
    // Where the next bytes of the body may be read to; feed them from there.
    std::span<char> space() { return {buf_.data() + len_, buf_.size() - len_}; }
    // The body has ended; true when the form was closed by its final delimiter.
    bool finish();
    State state() const { return state_; }

  private:
    void process(bool at_end);
    bool emit(std::size_t from, std::size_t to);

    std::string delimiter_;  // CRLF "--" boundary
    std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
    HeaderFn on_header_;
    DataFn on_data_;
    ReleaseFn on_release_;
    std::vector<char> buf_;
    std::vector<char> spare_;  // the other buffer, with a release function only
    std::size_t len_ = 0;
    State state_ = State::preamble;
};

}  // namespace gw
