/*
 * Reads typed values from a request's path, query and JSON body, collecting every failure as a
 * {type, loc, msg} entry instead of stopping at the first. Routes make a Checker, call its
 * accessors, then call check(), which throws a ValidationError holding all entries; a value that
 * failed comes back absent. body_object marks a body that is no object, so members then read from
 * the empty object it returns add no missing-field failures.
 */
#include "server/validate.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "common/json_depth.h"
#include "common/json_number.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "common/unicode.h"

namespace gw {

namespace {

Json loc(const char* where, const std::string& name) {
    return Json::array({where, name});
}

}  // namespace

std::optional<long long> read_whole(const std::string& text) {
    // Surrounding blanks are ignored, so " 42 " reads as 42.
    return parse_int(trim(text));
}

std::optional<double> read_number(const std::string& text) {
    auto v = parse_double(trim(text));
    // Text that parses as infinity or NaN counts as no number.
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<bool> read_bool(const std::string& text) {
    const std::string t = to_lower(trim(text));
    // Case and surrounding blanks are ignored: " YES " is true; any other word, such as "maybe",
    // gives absent.
    if (t == "true" || t == "1" || t == "yes" || t == "on" || t == "t" || t == "y") return true;
    if (t == "false" || t == "0" || t == "no" || t == "off" || t == "f" || t == "n") return false;
    return std::nullopt;
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Each step passes one lead byte and then every following continuation byte (10xxxxxx): for
    // "héllo" with count 2, at ends at 3, giving "hé".
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

void Checker::fail(Json where, const std::string& type, const std::string& msg) {
    // Failures accumulate in order; nothing is thrown until check().
    errors_.push_back(Json{{"type", type}, {"loc", std::move(where)}, {"msg", msg}});
}

void Checker::check() const {
    if (!errors_.empty()) throw ValidationError(errors_);
}

std::string Checker::path_text(std::size_t group) const {
    // A group the route's pattern did not capture gives empty text rather than an error.
    return group < req_.path_groups.size() ? req_.path_groups[group] : std::string();
}

std::optional<long long> Checker::path_int(std::size_t group, const std::string& name) {
    auto v = read_whole(path_text(group));
    if (!v) fail(loc("path", name), "int_parsing", "Input should be a valid integer");
    return v;
}

std::optional<std::string> Checker::query_raw(const std::string& name, bool required) {
    const auto [first, last] = req_.query.equal_range(name);
    if (first == last) {
        if (required) fail(loc("query", name), "missing", "Field required");
        return std::nullopt;
    }
    // The last of repeated values counts: ?n=1&n=2 gives "2".
    return std::prev(last)->second;
}

std::optional<std::string> Checker::query_text(const std::string& name, bool required) {
    return query_raw(name, required);
}

std::optional<long long> Checker::query_int(const std::string& name, bool required) {
    auto raw = query_raw(name, required);
    // A missing optional parameter gives absent with no failure; a missing required one was
    // already reported by query_raw.
    if (!raw) return std::nullopt;
    auto v = read_whole(*raw);
    if (!v) fail(loc("query", name), "int_parsing", "Input should be a valid integer");
    return v;
}

std::optional<double> Checker::query_number(const std::string& name, bool required) {
    auto raw = query_raw(name, required);
    if (!raw) return std::nullopt;
    auto v = read_number(*raw);
    if (!v) fail(loc("query", name), "float_parsing", "Input should be a valid number");
    return v;
}

std::optional<bool> Checker::query_bool(const std::string& name, bool required) {
    auto raw = query_raw(name, required);
    if (!raw) return std::nullopt;
    auto v = read_bool(*raw);
    if (!v) fail(loc("query", name), "bool_parsing", "Input should be a valid boolean");
    return v;
}

Json Checker::body_object(const std::string& body) {
    // Set before the checks so that every early return below leaves it set; only a parsed object
    // clears it.
    body_failed_ = true;
    if (trim(body).empty()) {
        fail(Json::array({"body"}), "missing", "Field required");
        return Json::object();
    }
    // Deep nesting is refused before anything recursive (copies, dumps, checks) meets it.
    if (json_nesting_exceeds(body, MAX_JSON_DEPTH)) {
        fail(Json::array({"body"}), "json_invalid",
             "JSON nested too deeply (max " + std::to_string(MAX_JSON_DEPTH) + " levels)");
        return Json::object();
    }
    // The non-throwing parse: invalid JSON comes back as a discarded value instead of an
    // exception.
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        fail(Json::array({"body"}), "json_invalid", "JSON decode error");
        return Json::object();
    }
    if (!parsed.is_object()) {
        fail(Json::array({"body"}), "model_attributes_type",
             "Input should be a valid dictionary or object");
        return Json::object();
    }
    body_failed_ = false;
    return parsed;
}

const Json* Checker::member(const Json& obj, const std::string& name, bool required) {
    auto it = obj.find(name);
    // A null member counts as absent, so {"a": null} and {} read alike.
    if (it == obj.end() || it->is_null()) {
        // After a failed body only the body's own failure is reported, not one per required
        // member.
        if (required && !body_failed_) fail(loc("body", name), "missing", "Field required");
        return nullptr;
    }
    return &*it;
}

std::optional<std::string> Checker::text(const Json& obj, const std::string& name, bool required) {
    const Json* v = member(obj, name, required);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        fail(loc("body", name), "string_type", "Input should be a valid string");
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<double> Checker::number(const Json& obj, const std::string& name, bool required) {
    const Json* v = member(obj, name, required);
    if (!v) return std::nullopt;
    if (!v->is_number()) {
        fail(loc("body", name), "float_type", "Input should be a valid number");
        return std::nullopt;
    }
    return v->get<double>();
}

std::optional<long long> Checker::whole(const Json& obj, const std::string& name, bool required) {
    const Json* v = member(obj, name, required);
    if (!v) return std::nullopt;
    long long out = 0;
    // Any outcome other than Fits and NotWhole is reported as too large.
    switch (fit_whole(*v, out)) {
        case WholeFit::Fits:
            return out;
        case WholeFit::NotWhole:
            fail(loc("body", name), "int_type", "Input should be a valid integer");
            break;
        default:
            fail(loc("body", name), "int_too_large",
                 "Input should be an integer within the 64-bit signed range");
    }
    return std::nullopt;
}

std::optional<long long> Checker::whole_saturated(const Json& obj, const std::string& name,
                                                  bool required) {
    const Json* v = member(obj, name, required);
    if (!v) return std::nullopt;
    long long out = 0;
    switch (fit_whole(*v, out)) {
        case WholeFit::Fits:
            return out;
        // Values above the range read as its largest value and values below as its smallest; only
        // a value that is not whole fails.
        case WholeFit::Above:
            return std::numeric_limits<long long>::max();
        case WholeFit::Below:
            return std::numeric_limits<long long>::min();
        case WholeFit::NotWhole:
            break;
    }
    fail(loc("body", name), "int_type", "Input should be a valid integer");
    return std::nullopt;
}

std::optional<Json> Checker::bounded_array(const Json& obj, const std::string& name,
                                           std::size_t max_items, std::size_t max_text_chars) {
    // Optional: a missing member gives absent without a failure.
    auto list = array(obj, name);
    if (!list) return list;
    // The item count is checked before any text, and the first failure ends the checks.
    if (list->size() > max_items) {
        fail(loc("body", name), "too_long",
             "List should have at most " + std::to_string(max_items) + " items");
        return std::nullopt;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& item = (*list)[i];
        // Only string items are measured, in characters through char_count; other items pass
        // unchecked. The loc names the index, as in ["body", name, 2].
        if (item.is_string() && char_count(item.get_ref<const std::string&>()) > max_text_chars) {
            fail(Json::array({"body", name, i}), "string_too_long",
                 "String should have at most " + std::to_string(max_text_chars) + " characters");
            return std::nullopt;
        }
    }
    return list;
}

std::optional<bool> Checker::boolean(const Json& obj, const std::string& name, bool required) {
    const Json* v = member(obj, name, required);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) {
        fail(loc("body", name), "bool_type", "Input should be a valid boolean");
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<Json> Checker::array(const Json& obj, const std::string& name, bool required) {
    const Json* v = member(obj, name, required);
    if (!v) return std::nullopt;
    if (!v->is_array()) {
        fail(loc("body", name), "list_type", "Input should be a valid list");
        return std::nullopt;
    }
    // A copy of the array is returned, so the caller's value does not depend on obj.
    return *v;
}

std::optional<Json> Checker::object(const Json& obj, const std::string& name, bool required) {
    const Json* v = member(obj, name, required);
    if (!v) return std::nullopt;
    if (!v->is_object()) {
        fail(loc("body", name), "dict_type", "Input should be a valid dictionary");
        return std::nullopt;
    }
    return *v;
}

std::optional<double> Checker::form_number(const std::optional<std::string>& value,
                                           const std::string& name) {
    // An absent field gives absent without a failure; a present one must read as a finite number.
    if (!value) return std::nullopt;
    auto v = read_number(*value);
    if (!v) fail(loc("body", name), "float_parsing", "Input should be a valid number");
    return v;
}

void Checker::require_form_file(bool present, const std::string& name) {
    // Reported at the body location under the field's name, as a missing body member would be.
    if (!present) fail(loc("body", name), "missing", "Field required");
}

}  // namespace gw
