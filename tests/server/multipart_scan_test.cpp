/*
 * Checks the streaming multipart/form-data scanner. It is built with a boundary, a header
 * callback, a data callback and a buffer size, fed the body in pieces, and then asked to finish.
 * The scan helper starts a new Part on each header and appends data to the newest part, so tests
 * compare whole parts however the body was cut. Other tests read into the scanner's own space()
 * with a release callback, and check the stopped and malformed states. The rest cover the free
 * helpers that parse Content-Disposition values and pick the boundary out of a Content-Type.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "server/multipart_scan.h"

namespace gw {
namespace {

// Tests pass this as the scanner's buffer size, so bodies only a few times this long already make
// the scanner refill its buffer several times.
constexpr std::size_t SMALL = MultipartScanner::MIN_BUFFER;

// One collected part. The defaulted equality lets EXPECT_EQ compare whole vectors of parts.
struct Part {
    std::string name;
    std::string filename;
    std::string data;
    bool operator==(const Part&) const = default;
};

// Prints only the size of the data, so a failing comparison of large parts stays readable.
std::ostream& operator<<(std::ostream& os, const Part& p) {
    return os << "{" << p.name << ", " << p.filename << ", " << p.data.size() << " bytes}";
}

// closed holds what finish() returned, and state holds the scanner's state after that call.
struct Scan {
    std::vector<Part> parts;
    bool closed = false;
    MultipartScanner::State state{};
};

// Feeds `body` in pieces of `piece` bytes.
Scan scan(const std::string& body, std::size_t piece, std::size_t buffer = SMALL,
          std::string_view boundary = "BND") {
    Scan out;
    MultipartScanner scanner(
        boundary,
        [&](const PartHeader& h) {
            // Each header starts a new part with empty data, and returning true lets scanning go
            // on.
            out.parts.push_back({h.name, h.filename, ""});
            return true;
        },
        [&](const char* d, std::size_t n) {
            // Data must never arrive before the first header. The guard keeps such a call from
            // touching an empty vector.
            EXPECT_FALSE(out.parts.empty());
            if (!out.parts.empty()) out.parts.back().data.append(d, n);
            return true;
        },
        buffer);
    // Feeding stops at the first false from feed. finish is still called afterwards, so closed and
    // state record how the scan ended.
    for (std::size_t at = 0; at < body.size(); at += piece)
        if (!scanner.feed(body.data() + at, std::min(piece, body.size() - at))) break;
    out.closed = scanner.finish();
    out.state = scanner.state();
    return out;
}

// Header block of a file part named files with the given filename, ending with the blank line that
// separates the headers from the data.
std::string file_head(const std::string& filename) {
    return "Content-Disposition: form-data; name=\"files\"; filename=\"" + filename +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

TEST(MultipartScanTest, SplitsFormsWhateverThePieceSize) {
    const std::string field = "Content-Disposition: form-data; name=\"frame\"\r\n\r\n";
    struct Case {
        const char* what;
        std::string body;
        std::vector<Part> parts;
    };
    // The first case also shows that text before the first delimiter and anything after the
    // closing one, even a further delimiter and header block, yield no parts.
    const Case cases[] = {
        {"preamble and epilogue are ignored",
         "preamble\r\n--BND\r\n" + field + "dark\r\n--BND\r\n" + file_head("a.fit") +
             "SIMPLE\r\n--BND--\r\nepilogue\r\n--BND\r\n" + field + "x",
         {{"frame", "", "dark"}, {"files", "a.fit", "SIMPLE"}}},
        {"delimiter-like bytes inside data stay data",
         "--BND\r\n" + file_head("a.fit") +
             "1\r\n--BNDX\r\n2\n--BND\r\n3--BND\r\n4\r\n--BN\r\n5\r\n--BND-x\r\n\r\r\n\r\n--BND--",
         {{"files", "a.fit",
           "1\r\n--BNDX\r\n2\n--BND\r\n3--BND\r\n4\r\n--BN\r\n5\r\n--BND-x\r\n\r\r\n"}}},
        {"line ends of LF only, transport padding, empty parts",
         "--BND  \t\nContent-Disposition: form-data; name=\"run_id\"\n\nr1\r\n--BND\r\n\r\n"
         "\r\n--BND\r\n" +
             file_head("e.fit") + "\r\n--BND--",
         {{"run_id", "", "r1"}, {"", "", ""}, {"files", "e.fit", ""}}},
    };
    // Pieces of one and three bytes cut every delimiter and line end at every position, while 4096
    // hands over each body in a single feed.
    for (const auto& c : cases)
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            const Scan s = scan(c.body, piece);
            EXPECT_TRUE(s.closed) << c.what << ", pieces of " << piece;
            EXPECT_EQ(s.parts, c.parts) << c.what << ", pieces of " << piece;
        }
}

TEST(MultipartScanTest, DelimiterAcrossTheBufferEndAtEveryOffset) {
    // Part data lengths around the buffer's size put the delimiter, and the line end after
    // it, at every position across the point where the buffer is searched and refilled.
    const std::string boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
    // Lengths from 200 below to 119 above the buffer size move the delimiter and its line end
    // through every offset around the buffer's end.
    for (std::size_t len = SMALL - 200; len < SMALL + 120; ++len) {
        std::string data(len, 'x');
        // The repeating filler of dash, CR, LF and two letters puts CR, LF and dash bytes right
        // before the delimiter's own. A scanner that matched the delimiter a byte early or late
        // would cut or lengthen the part.
        for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<char>("-\r\nab"[i % 5]);
        const std::string body = "--" + boundary + "\r\n" + file_head("a.fit") + data + "\r\n--" +
                                 boundary + "\r\n" + file_head("b.fit") + "B\r\n--" + boundary +
                                 "--\r\n";
        // Two piece sizes change where each feed ends relative to the buffer refills.
        for (std::size_t piece : {std::size_t{4096}, std::size_t{1000}}) {
            const Scan s = scan(body, piece, SMALL, boundary);
            // ASSERT stops the test at the first failing length rather than reporting hundreds of
            // them.
            ASSERT_TRUE(s.closed) << len;
            ASSERT_EQ(s.parts.size(), 2u) << len;
            ASSERT_EQ(s.parts[0].data, data) << len << " in pieces of " << piece;
            ASSERT_EQ(s.parts[1].data, "B") << len;
        }
    }
}

TEST(MultipartScanTest, UnclosedOrBrokenFormsAreMalformed) {
    const std::string start = "--BND\r\n" + file_head("a.fit");
    // Each body must end unclosed and malformed: cut anywhere before the closing delimiter, with
    // 100 spaces of padding after a boundary (two spaces and a tab were accepted above), or with a
    // header block over MAX_HEADER_BYTES.
    const std::string cases[] = {
        "",                                    // no body at all
        "no delimiter anywhere",               //
        start + "data that never ends",        // missing final delimiter
        start + "data\r\n--BND",               // cut after the delimiter
        start + "data\r\n--BND-",              // cut inside the closing dashes
        start + "data\r\n--BND\r\nContent-D",  // cut inside a header block
        "--BND" + std::string(100, ' ') + "\r\n" + file_head("a.fit") + "\r\n--BND--",  // padding
        "--BND\r\nX-Long: " + std::string(MultipartScanner::MAX_HEADER_BYTES, 'h') + "\r\n\r\n" +
            "\r\n--BND--",  // header block too large
    };
    for (const auto& body : cases) {
        const Scan s = scan(body, 4096);
        EXPECT_FALSE(s.closed) << body.substr(0, 60);
        EXPECT_EQ(s.state, MultipartScanner::State::malformed) << body.substr(0, 60);
    }
}

TEST(MultipartScanTest, ASinkThatRefusesStopsTheReading) {
    const std::string body = "--BND\r\n" + file_head("a.fit") + std::string(3 * SMALL, 'd') +
                             "\r\n--BND\r\n" + file_head("b.fit") + "b\r\n--BND--\r\n" +
                             std::string(2 * SMALL, 'e');
    // With refuse_header 0, the header callback always accepts and the data callback refuses once
    // SMALL bytes of the first part have come, so one header is seen. With 1, data is always
    // accepted and the second header is refused, so two are seen.
    for (int refuse_header : {0, 1}) {
        int headers = 0;
        std::size_t bytes = 0;
        MultipartScanner scanner(
            "BND", [&](const PartHeader&) { return ++headers < 2 || !refuse_header; },
            [&](const char*, std::size_t n) {
                bytes += n;
                return refuse_header || bytes < SMALL;
            },
            SMALL);
        bool go = true;
        for (std::size_t at = 0; go && at < body.size(); at += 4096)
            go = scanner.feed(body.data() + at, std::min<std::size_t>(4096, body.size() - at));
        // After a callback refuses, feed returns false, finish reports failure too, and the state
        // is stopped rather than malformed.
        EXPECT_FALSE(go);
        EXPECT_FALSE(scanner.finish());
        EXPECT_EQ(scanner.state(), MultipartScanner::State::stopped);
        EXPECT_EQ(headers, refuse_header ? 2 : 1);
    }
}

// Read straight into space() and with a release function: the data pieces handed on stay
// unchanged until the scanner says it writes over them, and the parts come out whole.
TEST(MultipartScanTest, PiecesStayPutUntilReleased) {
    // Five buffers and a bit of data. i * 131 % 251 makes the bytes differ from their neighbours
    // and includes zero, so any byte moved or overwritten in a held piece shows up.
    std::string a(5 * SMALL + 77, '\0');
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 131 % 251);
    const std::string body = "--BND\r\n" + file_head("a.fit") + a + "\r\n--BND\r\n" +
                             file_head("b.fit") + "bb\r\n--BND--\r\n";
    // Each data piece handed on: where it points into the scanner's buffer, and a copy of its
    // bytes taken at that time.
    struct Held {
        const char* at;
        std::string bytes;
    };
    std::vector<Held> held;
    std::string got;
    std::size_t released = 0;
    // Release callback. Every held piece that starts inside [begin, end) must still hold its
    // original bytes, and is then dropped and counted. std::less gives a total order even for
    // unrelated pointers, which the raw < does not promise.
    auto check = [&](const char* begin, const char* end) {
        std::erase_if(held, [&](const Held& h) {
            if (std::less<const char*>()(h.at, begin) || !std::less<const char*>()(h.at, end))
                return false;
            EXPECT_EQ(std::string(h.at, h.bytes.size()), h.bytes);
            ++released;
            return true;
        });
    };
    {
        MultipartScanner scanner(
            "BND", [](const PartHeader&) { return true; },
            [&](const char* d, std::size_t n) {
                held.push_back({d, std::string(d, n)});
                got.append(d, n);
                return true;
            },
            SMALL, check);
        // Input is copied straight into space(), at most 5000 bytes at a time, and feed is given
        // that same pointer.
        for (std::size_t at = 0; at < body.size();) {
            const std::span<char> space = scanner.space();
            const std::size_t n = std::min({space.size(), body.size() - at, std::size_t{5000}});
            std::memcpy(space.data(), body.data() + at, n);
            ASSERT_TRUE(scanner.feed(space.data(), n));
            at += n;
        }
        EXPECT_TRUE(scanner.finish());
    }
    EXPECT_TRUE(held.empty());  // the scanner's end releases everything
    // More than five pieces were checked on release, so the checks covered data all through the
    // long part, not just a final piece.
    EXPECT_GT(released, 5u);
    EXPECT_TRUE(got == a + "bb");
}

TEST(MultipartScanTest, ContentDispositionAsClientsSendIt) {
    struct Case {
        std::string value;
        std::string name;
        std::string filename;
    };
    // Quoted and bare parameters in any order. Separators inside quotes stay text. A backslash is
    // kept before an ordinary character but dropped before a quote. Parameter names match without
    // regard to case. A filename* in charset''percent-encoded form wins over filename, and
    // ISO-8859-1 is turned into UTF-8. An undecodable filename* falls back to filename. An
    // unterminated quote takes the rest of the value.
    const Case cases[] = {
        {" form-data; name=\"files\"; filename=\"m31.fit\"", "files", "m31.fit"},
        {"form-data;name=files;filename=m31.fit", "files", "m31.fit"},
        {"form-data; filename=\"a;b=c.fit\"; name=\"files\"", "files", "a;b=c.fit"},
        {"form-data; name=\"files\"; filename=\"C:\\captures\\m31.fit\"", "files",
         "C:\\captures\\m31.fit"},
        {"form-data; name=\"files\"; filename=\"say \\\"hi\\\".fit\"", "files", "say \"hi\".fit"},
        {"form-data; NAME=\"files\"; FileName=\"M31.FITS\"", "files", "M31.FITS"},
        {"form-data; name=\"files\"; filename=\"x.fit\"; filename*=UTF-8''%C3%A9t%C3%A9.fit",
         "files", "\xC3\xA9t\xC3\xA9.fit"},
        {"form-data; name=\"files\"; filename*=iso-8859-1'en'%E9.fit", "files", "\xC3\xA9.fit"},
        {"form-data; name=\"files\"; filename=\"ok.fit\"; filename*=UTF-8''%zz", "files", "ok.fit"},
        {"form-data; name=\"frame\"", "frame", ""},
        {"form-data; name=\"unterminated", "unterminated", ""},
        {"form-data", "", ""},
    };
    for (const auto& c : cases) {
        const PartHeader h = parse_content_disposition(c.value);
        EXPECT_EQ(h.name, c.name) << c.value;
        EXPECT_EQ(h.filename, c.filename) << c.value;
    }
}

TEST(MultipartScanTest, BoundaryOfTheContentType) {
    // Only multipart/form-data, in any case, yields a boundary. The parameter name ignores case,
    // quotes are removed and a space before the next parameter is dropped. An empty boundary, or
    // one longer than MAX_BOUNDARY, gives none.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"multipart/form-data; boundary=----WebKitFormBoundaryX", "----WebKitFormBoundaryX"},
        {"Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b:c\"", "a b:c"},
        {"multipart/form-data;boundary=abc ; x=1", "abc"},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=" + std::string(MAX_BOUNDARY + 1, 'b'), std::nullopt},
        {"multipart/mixed; boundary=abc", std::nullopt},
        {"application/json", std::nullopt},
    };
    for (const auto& [type, boundary] : cases)
        EXPECT_EQ(multipart_boundary(type), boundary) << type;
}

}  // namespace
}  // namespace gw
