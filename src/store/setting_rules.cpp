/*
 * Checks and normalises user setting values, with one rule per key, and passes imported settings
 * through the same rules. check_setting picks a small helper by key, and each helper returns a
 * SettingVerdict. A verdict either carries the value to store, or a Type or Rule fault with type,
 * msg and loc. clean_imported_settings walks a settings object in place and drops unknown keys and
 * values whose verdict faults. It replaces every other non-null known value with its normalised
 * form.
 */
#include "store/setting_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/json_number.h"
#include "common/numfmt.h"
#include "common/unicode.h"
#include "store/rig_presets.h"

namespace gw {

namespace {

using Fault = SettingVerdict::Fault;

// filters() keeps only these names and silently drops any other key.
const char* const FILTER_KEYS[] = {"broadband", "narrowband_ha", "narrowband_oiii"};

// The verdict's fault stays at its default, Fault::None, so the value is the one to store.
SettingVerdict stored(Json value) {
    SettingVerdict v;
    v.value = std::move(value);
    return v;
}

// An empty loc puts the fault on the member itself; favorites passes [i] to point at one item.
SettingVerdict type_fault(std::string type, std::string msg, Json loc = Json::array()) {
    SettingVerdict v;
    v.fault = Fault::Type;
    v.type = std::move(type);
    v.msg = std::move(msg);
    v.loc = std::move(loc);
    return v;
}

SettingVerdict not_text() {
    return type_fault("string_type", "Input should be a valid string");
}

// Fits stores the number. NotWhole gives int_type, and any other outcome, such as Above or Below,
// gives int_too_large.
SettingVerdict whole(const Json& value) {
    long long out = 0;
    switch (fit_whole(value, out)) {
        case WholeFit::Fits:
            return stored(out);
        case WholeFit::NotWhole:
            return type_fault("int_type", "Input should be a valid integer");
        default:
            return type_fault("int_too_large",
                              "Input should be an integer within the 64-bit signed range");
    }
}

// Clamped members: a whole number beyond the 64-bit range counts as the nearest end of it.
SettingVerdict clamped(const Json& value, long long lo, long long hi) {
    // Example: edge_space 1500 stores 1000, bortle 0 stores 1, and a whole number past the 64-bit
    // range stores hi or lo without a fault.
    long long out = 0;
    switch (fit_whole(value, out)) {
        case WholeFit::Fits:
            return stored(std::clamp(out, lo, hi));
        case WholeFit::Above:
            return stored(hi);
        case WholeFit::Below:
            return stored(lo);
        case WholeFit::NotWhole:
            break;
    }
    // Reached only for NotWhole: fractions, texts and other non-numbers are refused rather than
    // clamped.
    return type_fault("int_type", "Input should be a valid integer");
}

// Only JSON true or false passes; 0, 1 and "true" are type faults.
SettingVerdict boolean(const Json& value) {
    if (!value.is_boolean()) return type_fault("bool_type", "Input should be a valid boolean");
    return stored(value);
}

// The text is trimmed before it is cut, so surrounding spaces never use up the limit. A max_chars
// of 0 means no cut.
SettingVerdict text(const Json& value, std::size_t max_chars = 0) {
    if (!value.is_string()) return not_text();
    std::string t = unicode_trim(value.get_ref<const std::string&>());
    return stored(max_chars ? cut_chars(t, max_chars) : t);
}

// A favourite as text: texts unchanged, numbers as their decimal text.
std::string favorite_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Floats go through shortest_text. Integers and any other non-text items go through dump(), so
    // 42 becomes "42".
    if (v.is_number_float()) return shortest_text(v.get<double>());
    return v.dump();
}

// The list length is checked before any item. The length limit applies only to items that are
// already text, and loc names the offending index.
SettingVerdict favorites(const Json& value) {
    if (!value.is_array()) return type_fault("list_type", "Input should be a valid list");
    if (value.size() > MAX_FAVORITES)
        return type_fault("too_long",
                          "List should have at most " + std::to_string(MAX_FAVORITES) + " items");
    Json texts = Json::array();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& item = value[i];
        if (item.is_string() && char_count(item.get_ref<const std::string&>()) > MAX_FAVORITE_CHARS)
            return type_fault(
                "string_too_long",
                "String should have at most " + std::to_string(MAX_FAVORITE_CHARS) + " characters",
                Json::array({i}));
        texts.push_back(favorite_text(item));
    }
    return stored(std::move(texts));
}

// Only the three known filters are kept, in the order given, as truth values.
SettingVerdict filters(const Json& value) {
    // Each kept filter becomes a plain bool through is_truthy, so {"broadband": 1, "x": true}
    // stores {"broadband": true}.
    if (!value.is_object()) return type_fault("dict_type", "Input should be a valid dictionary");
    Json kept = Json::object();
    for (const auto& [key, item] : value.items())
        for (const char* name : FILTER_KEYS)
            if (key == name) kept[key] = is_truthy(item);
    return stored(std::move(kept));
}

}  // namespace

// The caller must pass one of SETTING_KEYS. Any key not matched below falls through to the boolean
// rule.
SettingVerdict check_setting(std::string_view key, const Json& value) {
    if (key == "active_site_id") return whole(value);
    // Unlike the text-valued keys below, the panorama id is stored exactly as given, without
    // trimming or cutting.
    if (key == "active_pano_id") return value.is_string() ? stored(value) : not_text();
    if (key == "min_useful_alt") {
        // Stored numbers end up in replies, which hold only finite numbers.
        if (!value.is_number() || !std::isfinite(value.get<double>()))
            return type_fault("float_type", "Input should be a valid number");
        // Stored as a double, so an integer 20 becomes 20.0.
        return stored(value.get<double>());
    }
    if (key == "filters") return filters(value);
    if (key == "size_unit") {
        if (!value.is_string()) return not_text();
        // The match is exact and case-sensitive: "Deg" is a Rule fault, which carries only msg,
        // with no type or loc.
        if (value != "arcmin" && value != "arcsec" && value != "deg") {
            SettingVerdict v;
            v.fault = Fault::Rule;
            v.msg = "size_unit must be arcmin, arcsec or deg";
            return v;
        }
        return stored(value);
    }
    if (key == "active_rig_id") {
        SettingVerdict v = whole(value);
        // Only a valid id of 0 becomes null; other ids and any fault pass through unchanged.
        if (v.fault == Fault::None && v.value == 0) v.value = nullptr;  // 0 clears the rig
        return v;
    }
    if (key == "favorites") return favorites(value);
    if (key == "image_dir") return text(value);
    if (key == "edge_space") return clamped(value, 0, 1000);
    if (key == "bortle") return clamped(value, 1, 9);
    if (key == "timezone") return text(value, 64);
    if (key == "theme") return text(value, 32);
    // moon_aware, wizard_done, adv_mode, weather_auto
    return boolean(value);
}

// erase returns the next iterator, so the loop advances only when a key is kept.
long long clean_imported_settings(Json& settings) {
    long long dropped = 0;
    for (auto it = settings.begin(); it != settings.end();) {
        const std::string& key = it.key();
        const bool known =
            std::find(SETTING_KEYS.begin(), SETTING_KEYS.end(), key) != SETTING_KEYS.end();
        // The program's own flags survive without any check; every other unknown key is dropped
        // and counted.
        if (!known && key != SEEDED_FLAG && key != CLEANED_FLAG) {
            it = settings.erase(it);
            ++dropped;
            continue;
        }
        // A null known value stays null and is never checked.
        if (known && !it->is_null()) {
            SettingVerdict v = check_setting(key, *it);
            if (v.fault != SettingVerdict::Fault::None) {
                it = settings.erase(it);
                ++dropped;
                continue;
            }
            *it = std::move(v.value);
        }
        ++it;
    }
    return dropped;
}

}  // namespace gw
