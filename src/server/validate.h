#pragma once
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/json.h"
#include "server/http_types.h"

namespace gw {

// A request whose parameters or body do not fit the declared types: answered with 422 and
// `detail` listing each failing field as {"type", "loc", "msg"}.
struct ValidationError : std::runtime_error {
    Json errors;
    explicit ValidationError(Json errors_)
        : std::runtime_error("request validation failed"), errors(std::move(errors_)) {}
};

// Typed access to one request's path and query parameters and to the members of its JSON body.
// Failures are collected, so that one reply names every failing field; `check()` throws them.
// Optional values that are missing (or null, in a body) give absent without a failure.
class Checker {
  public:
    explicit Checker(const Request& req) : req_(req) {}

    std::string path_text(std::size_t group) const;
    std::optional<long long> path_int(std::size_t group, const std::string& name);

    // A repeated query parameter counts with its last value.
    std::optional<std::string> query_text(const std::string& name, bool required = false);
    std::optional<long long> query_int(const std::string& name, bool required = false);
    std::optional<double> query_number(const std::string& name, bool required = false);
    std::optional<bool> query_bool(const std::string& name, bool required = false);

    // The body as a JSON object; an empty object (and a failure) when it is not one.
    Json body_object(const std::string& body);

    std::optional<std::string> text(const Json& obj, const std::string& name,
                                    bool required = false);
    std::optional<double> number(const Json& obj, const std::string& name, bool required = false);
    // A whole number outside the 64-bit signed range is refused.
    std::optional<long long> whole(const Json& obj, const std::string& name, bool required = false);
    // For members that are clamped or range-checked: a whole number beyond the 64-bit signed
    // range counts as the nearest end of it, which every such rule then treats as it should.
    std::optional<long long> whole_saturated(const Json& obj, const std::string& name,
                                             bool required = false);
    std::optional<bool> boolean(const Json& obj, const std::string& name, bool required = false);
    std::optional<Json> array(const Json& obj, const std::string& name, bool required = false);
    std::optional<Json> object(const Json& obj, const std::string& name, bool required = false);
    // An optional array of at most `max_items` elements whose texts have at most
    // `max_text_chars` characters.
    std::optional<Json> bounded_array(const Json& obj, const std::string& name,
                                      std::size_t max_items, std::size_t max_text_chars);

    // Form fields of a multipart upload (text values).
    std::optional<double> form_number(const std::optional<std::string>& value,
                                      const std::string& name);
    void require_form_file(bool present, const std::string& name);

    void fail(Json loc, const std::string& type, const std::string& msg);
    bool ok() const { return errors_.empty(); }
    void check() const;

  private:
    std::optional<std::string> query_raw(const std::string& name, bool required);
    const Json* member(const Json& obj, const std::string& name, bool required);

    const Request& req_;
    Json errors_ = Json::array();
    bool body_failed_ = false;  // members of a body that is no object are not reported again
};

// Query and form texts as whole numbers, finite numbers and truth values; absent when they do
// not read as one.
std::optional<long long> read_whole(const std::string& text);
std::optional<double> read_number(const std::string& text);
std::optional<bool> read_bool(const std::string& text);

// The first `count` characters (code points) of UTF-8 text, for members that are cut to length.
std::string first_chars(std::string_view text, std::size_t count);

}  // namespace gw
