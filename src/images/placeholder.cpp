/*
 * Builds a fixed 400 by 400 SVG placeholder: a dark radial gradient, eight faint stars, and a
 * dashed ring and dot in a colour chosen by the object's otype, above a label. type_color looks
 * the type up in a fixed table, label_of picks the first designation present, and xml_escape
 * escapes that label before it enters the text element. The rest of the markup is constant.
 */
#include "images/placeholder.h"

#include <array>
#include <string_view>
#include <utility>

#include "images/image_cache.h"

namespace gw {

namespace {

// Used for any otype not in the table, including a missing or empty one; it is the same colour as
// planetary.
constexpr std::string_view DEFAULT_COLOR = "#79c0ff";

// Keys are matched exactly and case-sensitively, searched in table order. The array size must
// equal the number of entries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> TYPE_COLORS{{
    {"galaxy", "#ff9e64"},
    {"globular", "#ffd166"},
    {"open_cluster", "#7ee787"},
    {"nebula", "#ff7b72"},
    {"planetary", "#79c0ff"},
    {"supernova_remnant", "#d2a8ff"},
    {"star_cloud", "#e3b341"},
    {"asterism", "#9ca5b5"},
}};

std::string_view type_color(const std::string& otype) {
    for (const auto& [key, color] : TYPE_COLORS)
        if (key == otype) return color;
    return DEFAULT_COLOR;
}

// Escapes the five XML special characters, so "M<31>" becomes "M&lt;31&gt;". Every other byte,
// including UTF-8, is copied unchanged.
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string label_of(const Json& obj) {
    // With no messier, ngcic or primary_name text, the label is "?".
    std::string label = "?";
    for (const char* key : {"messier", "ngcic", "primary_name"}) {
        std::string text = member_text(obj, key);
        if (!text.empty()) {
            label = std::move(text);
            break;
        }
    }
    // Keeps the text before the first slash without trimming, unlike image_titles. For example,
    // "NGC 6523/6530" gives "NGC 6523".
    return label.substr(0, label.find('/'));
}

}  // namespace

std::string placeholder_svg(const Json& obj) {
    // The colour always comes from the fixed table, never from the object, so it is inserted into
    // the attributes without escaping.
    const std::string color(type_color(member_text(obj, "otype")));
    std::string svg;
    svg.reserve(1600);
    svg +=
        "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='400' viewBox='0 0 400 400'>";
    svg += "<defs><radialGradient id='g' cx='35%' cy='30%' r='90%'>";
    svg += "<stop offset='0%' stop-color='#1c2740'/><stop offset='100%' stop-color='#0a0d16'/>";
    svg += "</radialGradient></defs>";
    svg += "<rect width='400' height='400' fill='url(#g)'/>";
    svg += "<g fill='#ffffff'>";
    svg += "<circle cx='60' cy='70' r='1.3' opacity='.5'/>";
    svg += "<circle cx='330' cy='50' r='1.1' opacity='.4'/>";
    svg += "<circle cx='120' cy='320' r='1.2' opacity='.45'/>";
    svg += "<circle cx='300' cy='280' r='1.5' opacity='.55'/>";
    svg += "<circle cx='210' cy='90' r='1.0' opacity='.35'/>";
    svg += "<circle cx='80' cy='200' r='1.0' opacity='.4'/>";
    svg += "<circle cx='350' cy='190' r='1.2' opacity='.4'/>";
    svg += "<circle cx='180' cy='360' r='1.1' opacity='.35'/>";
    svg += "</g>";
    svg += "<circle cx='200' cy='185' r='46' fill='none' stroke='" + color +
           "' stroke-width='2.5' stroke-dasharray='6 5' opacity='.85'/>";
    svg += "<circle cx='200' cy='185' r='10' fill='" + color + "' opacity='.9'/>";
    svg +=
        "<text x='200' y='268' text-anchor='middle' font-family='Segoe UI, sans-serif' "
        "font-size='26' font-weight='600' fill='#d7dce8'>";
    // The label is the only text taken from the object, and it is escaped here.
    svg += xml_escape(label_of(obj));
    svg += "</text>";
    svg +=
        "<text x='200' y='294' text-anchor='middle' font-family='Segoe UI, sans-serif' "
        "font-size='13' fill='#8b93a8'>image unavailable offline</text>";
    svg += "</svg>";
    return svg;
}

}  // namespace gw
