#include "server/validate.h"

#include <cmath>
#include <limits>

#include "common/numfmt.h"
#include "common/text.h"

namespace gw {

namespace {

Json loc(const char* where, const std::string& name) { return Json::array({where, name}); }

// A JSON number that is a whole number within the range of long long (5 and 5.0 alike).
std::optional<long long> as_whole(const Json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return static_cast<long long>(u);
        return std::nullopt;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return static_cast<long long>(d);
    }
    return std::nullopt;
}

}  // namespace

std::optional<long long> read_whole(const std::string& text) { return parse_int(trim(text)); }

std::optional<double> read_number(const std::string& text) {
    auto v = parse_double(trim(text));
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<bool> read_bool(const std::string& text) {
    const std::string t = to_lower(trim(text));
    if (t == "true" || t == "1" || t == "yes" || t == "on" || t == "t" || t == "y") return true;
    if (t == "false" || t == "0" || t == "no" || t == "off" || t == "f" || t == "n") return false;
    return std::nullopt;
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

void Checker::fail(Json where, const std::string& type, const std::string& msg) {
    errors_.push_back(Json{{"type", type}, {"loc", std::move(where)}, {"msg", msg}});
}

void Checker::check() const {
    if (!errors_.empty()) throw ValidationError(errors_);
}

std::string Checker::path_text(std::size_t group) const {
    return group < req_.matches.size() ? req_.matches[group].str() : std::string();
}

std::optional<long long> Checker::path_int(std::size_t group, const std::string& name) {
    auto v = read_whole(path_text(group));
    if (!v) fail(loc("path", name), "int_parsing", "Input should be a valid integer");
    return v;
}

std::optional<std::string> Checker::query_raw(const std::string& name, bool required) {
    const std::size_t n = req_.get_param_value_count(name);
    if (n == 0) {
        if (required) fail(loc("query", name), "missing", "Field required");
        return std::nullopt;
    }
    return req_.get_param_value(name, n - 1);
}

std::optional<std::string> Checker::query_text(const std::string& name, bool required) {
    return query_raw(name, required);
}

std::optional<long long> Checker::query_int(const std::string& name, bool required) {
    auto raw = query_raw(name, required);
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
    body_failed_ = true;
    if (trim(body).empty()) {
        fail(Json::array({"body"}), "missing", "Field required");
        return Json::object();
    }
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
    if (it == obj.end() || it->is_null()) {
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
    auto w = as_whole(*v);
    if (!w) fail(loc("body", name), "int_type", "Input should be a valid integer");
    return w;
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
    if (!value) return std::nullopt;
    auto v = read_number(*value);
    if (!v) fail(loc("body", name), "float_parsing", "Input should be a valid number");
    return v;
}

void Checker::require_form_file(bool present, const std::string& name) {
    if (!present) fail(loc("body", name), "missing", "Field required");
}

}  // namespace gw
