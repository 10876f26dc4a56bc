/*
 * Turns a catalogue object into picture addresses: lookup titles, DSS2 cutout addresses for the
 * hips2fits service, and thumbnails found through Wikidata's P18 claim or a Wikipedia page
 * summary. Both lookups fetch through get_json, which applies the timeout, the abort flag and the
 * configured hosts, checks the status and parses the repaired UTF-8 body. dig and nonempty_string
 * then read the replies without throwing when a member is missing. Both cutout builders go through
 * hips_cutout, which wraps right ascension into 0 to 24 hours and converts it to degrees.
 */
#include "images/image_sources.h"

#include <algorithm>
#include <cmath>

#include "common/numfmt.h"
#include "common/unicode.h"
#include "images/http_status.h"
#include "images/image_cache.h"
#include "images/url_encoding.h"

namespace gw {

namespace {

// Seconds allowed for each lookup request, given to http_get as its timeout.
constexpr double LOOKUP_TIMEOUT = 6.0;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "Messier 31" from "M31" or "m031"; absent unless the text is an M and ASCII digits only.
std::optional<std::string> messier_title(const std::string& messier) {
    // At least one character must follow the M, so "M" alone and names with any other first letter
    // give no title.
    if (messier.size() < 2 || (messier[0] != 'M' && messier[0] != 'm')) return std::nullopt;
    const std::string digits = messier.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    // Leading zeros are dropped: "m031" gives "Messier 31", and "M000", which has no non-zero
    // digit, gives "Messier 0".
    const auto first = digits.find_first_not_of('0');
    return "Messier " + (first == std::string::npos ? std::string("0") : digits.substr(first));
}

// Python-style floor modulo: the result takes the divisor's sign, so -1.5 h gives 22.5 h.
double floor_mod(double x, double m) {
    // std::fmod keeps the dividend's sign, so fmod(-1.5, 24) is -1.5, and adding 24 gives 22.5.
    double r = std::fmod(x, m);
    if (r != 0 && r < 0) r += m;
    // Replaces a negative zero with positive zero, so it is formatted as 0 rather than -0.
    if (r == 0) r = 0.0;
    return r;
}

std::string number_text(const Json& v) {
    // Integers keep their JSON text exactly; other numbers go through shortest_text.
    if (v.is_number_integer()) return v.dump();
    return shortest_text(v.get<double>());
}

Json get_json(const ImageServices& services, const std::string& url,
              const std::atomic<bool>* abort) {
    HttpGetOptions options;
    options.timeout_seconds = LOOKUP_TIMEOUT;
    options.abort = abort;
    options.trusted_bases = trusted_bases(services);
    const HttpReply reply = http_get(url, options);
    check_status(reply);
    // Parsing with no callback and exceptions off yields a discarded value instead of throwing,
    // and that value is turned into a FetchFailure.
    Json doc = Json::parse(repair_utf8(reply.body), nullptr, false);
    if (doc.is_discarded()) throw FetchFailure(true, "reply is not JSON");
    return doc;
}

// Follows `keys` through nested objects; null when a member is missing or not an object.
const Json* dig(const Json& doc, std::initializer_list<const char*> keys) {
    const Json* at = &doc;
    for (const char* key : keys) {
        // The is_object check stops an array or scalar along the path from being searched by key.
        if (!at->is_object()) return nullptr;
        const auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

std::string nonempty_string(const Json* v) {
    // A missing member and a non-string value both give the empty string, which the callers treat
    // as absent.
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A square DSS2 colour cutout in the gnomonic projection.
std::string hips_cutout(const std::string& base, double ra_hours, const std::string& dec_text,
                        double fov, int pixels) {
    // Right ascension is wrapped into 0 to 24 hours and multiplied by 15 degrees per hour: -1.5 h
    // becomes 22.5 h, giving ra 337.5.
    const double ra_deg = floor_mod(ra_hours, 24.0) * 15.0;
    const std::string px = std::to_string(pixels);
    // Width and height share one pixel count, so the cutout is square. form_encode also escapes
    // the survey name's slashes, giving "CDS%2FP%2FDSS2%2Fcolor".
    return base + "/hips-image-services/hips2fits?" +
           form_encode({{"hips", "CDS/P/DSS2/color"},
                        {"ra", shortest_text(ra_deg)},
                        {"dec", dec_text},
                        {"width", px},
                        {"height", px},
                        {"projection", "TAN"},
                        {"fov", shortest_text(fov)},
                        {"format", "jpg"}});
}

}  // namespace

std::vector<std::string> image_titles(const Json& obj) {
    std::vector<std::string> titles;
    const std::string wiki = member_text(obj, "wiki");
    if (!wiki.empty()) titles.push_back(wiki);
    if (auto m = messier_title(member_text(obj, "messier"))) titles.push_back(*m);
    const std::string ngcic = member_text(obj, "ngcic");
    if (!ngcic.empty()) {
        // Only the text before the first slash is trimmed and kept, so "NGC 6523/6530" gives "NGC
        // 6523". A value that starts with a slash adds no title.
        const std::string first = unicode_trim(ngcic.substr(0, ngcic.find('/')));
        if (!first.empty()) titles.push_back(first);
    }
    return titles;
}

std::optional<double> parse_size(const Json& size_am) {
    // A JSON number is returned as it is; only strings are scanned, and every other type is
    // absent.
    if (size_am.is_number()) return size_am.get<double>();
    if (!size_am.is_string()) return std::nullopt;
    const std::string text = size_am.get<std::string>();
    std::optional<double> largest;
    // Reads each run of ASCII digits and keeps the largest value: "178x63" gives 178, and "2.5'x1"
    // gives 2.5. Signs and exponents are not read, so "-3" counts as 3.
    for (std::size_t i = 0; i < text.size();) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end])) ++end;
        // A fractional part is taken only when a digit follows the dot, so "12." reads as 12 and
        // the dot is then skipped.
        if (end + 1 < text.size() && text[end] == '.' && is_digit(text[end + 1])) {
            ++end;
            while (end < text.size() && is_digit(text[end])) ++end;
        }
        const double value = std::strtod(text.substr(i, end - i).c_str(), nullptr);
        if (!largest || value > *largest) largest = value;
        i = end;
    }
    return largest;
}

std::string dss_cutout_url(const std::string& base, double ra_hours, const Json& dec_deg,
                           std::optional<double> size_am, int pixels) {
    double fov = 0.35;
    // The field of view is 2.2 times the size, converted from arcminutes to degrees and kept
    // between 0.12 and 1.4. For 10' that is 0.3667, rounded to 0.367; 178' gives 6.53 and is
    // clamped to 1.4. A missing size or a size of 0 keeps 0.35.
    if (size_am && *size_am != 0) fov = std::clamp(*size_am * 2.2 / 60.0, 0.12, 1.4);
    return hips_cutout(base, ra_hours, number_text(dec_deg), round_to(fov, 3), pixels);
}

std::string survey_cutout_url(const std::string& base, double ra_hours, double dec_deg,
                              double fov_deg, int pixels) {
    // Unlike dss_cutout_url, this rounds the field to two places and formats the declination from
    // a double.
    return hips_cutout(base, ra_hours, shortest_text(dec_deg), round_to(fov_deg, 2), pixels);
}

std::optional<std::string> wikidata_thumb(const ImageServices& services, const std::string& title,
                                          const std::atomic<bool>* abort) {
    const std::string api = services.wikidata + "/w/api.php?";
    // Asks for at most one English item; only the first hit's id is used.
    const Json found = get_json(services,
                                api + form_encode({{"action", "wbsearchentities"},
                                                   {"search", title},
                                                   {"language", "en"},
                                                   {"format", "json"},
                                                   {"limit", "1"},
                                                   {"type", "item"}}),
                                abort);
    const Json* hits = dig(found, {"search"});
    // A missing or empty search list is absent rather than an error.
    if (!hits || !hits->is_array() || hits->empty()) return std::nullopt;
    const std::string entity = nonempty_string(dig(hits->front(), {"id"}));
    if (entity.empty()) return std::nullopt;

    const Json claims = get_json(services,
                                 api + form_encode({{"action", "wbgetclaims"},
                                                    {"entity", entity},
                                                    {"property", "P18"},
                                                    {"format", "json"}}),
                                 abort);
    // Only the main value of the first P18 claim is read.
    const Json* p18 = dig(claims, {"claims", "P18"});
    if (!p18 || !p18->is_array() || p18->empty()) return std::nullopt;
    const Json* value = dig(p18->front(), {"mainsnak", "datavalue", "value"});
    if (!value) return std::nullopt;
    std::string file;
    if (value->is_object()) {
        // For an object value, the first non-empty string among time, id and text becomes the file
        // name, in that order; a plain string value is used directly.
        for (const char* key : {"time", "id", "text"}) {
            file = nonempty_string(dig(*value, {key}));
            if (!file.empty()) break;
        }
    } else {
        file = nonempty_string(value);
    }
    if (file.empty()) return std::nullopt;
    // Path encoding turns blanks in the file name into %20. The width parameter asks for a
    // 640-pixel rendering.
    return services.commons + "/wiki/Special:FilePath/" + path_encode(file) + "?width=640";
}

std::optional<std::string> wikipedia_thumb(const ImageServices& services, const std::string& title,
                                           const std::atomic<bool>* abort) {
    std::string page = title;
    // Blanks become underscores before encoding, so "Andromeda Galaxy" is requested as
    // Andromeda_Galaxy.
    std::replace(page.begin(), page.end(), ' ', '_');
    const Json summary = get_json(
        services, services.wikipedia + "/api/rest_v1/page/summary/" + path_encode(page), abort);
    std::string source = nonempty_string(dig(summary, {"thumbnail", "source"}));
    // A missing thumbnail gives an empty source, which fails the prefix check and is absent, as is
    // any other text that does not start with http.
    if (!source.starts_with("http")) return std::nullopt;
    // Only addresses under a thumb path are rewritten. Every "/330px-" becomes "/500px-", and the
    // search resumes after the seven replaced characters.
    if (source.find("/thumb/") != std::string::npos) {
        // A larger rendering of the same thumbnail.
        for (auto at = source.find("/330px-"); at != std::string::npos;
             at = source.find("/330px-", at + 7))
            source.replace(at, 7, "/500px-");
    }
    return source;
}

}  // namespace gw
