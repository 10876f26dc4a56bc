#pragma once
#include <array>
#include <string>
#include <string_view>

#include "common/json.h"

namespace gw {

// The keys a user sets, in the order in which a settings change applies them.
inline constexpr std::array<std::string_view, 16> SETTING_KEYS = {
    "active_site_id", "active_pano_id", "min_useful_alt", "moon_aware",  "filters",    "size_unit",
    "active_rig_id",  "favorites",      "wizard_done",    "image_dir",   "edge_space", "adv_mode",
    "bortle",         "timezone",       "theme",          "weather_auto"};

// The favourites are object ids: far more than any catalogue holds would only bloat every
// state document.
inline constexpr std::size_t MAX_FAVORITES = 10000;
inline constexpr std::size_t MAX_FAVORITE_CHARS = 64;

// One setting's value judged by its rule: the value to store, or why it is refused. A value of
// the wrong type is a type fault (a request answers it 422 with `type`, `msg` and `loc`, the
// place below the member); a well-typed value the rule refuses (an unknown size unit) is a rule
// fault (answered 400 with `msg`).
struct SettingVerdict {
    enum class Fault { None, Type, Rule };
    Fault fault = Fault::None;
    Json value;                // what to store when there is no fault
    Json loc = Json::array();  // for a type fault inside the value, such as [3]
    std::string type;
    std::string msg;
};

// The rule of `key` (one of SETTING_KEYS) applied to a present, non-null value: types checked,
// numbers clamped, texts trimmed and cut, filters and favourites normalised.
SettingVerdict check_setting(std::string_view key, const Json& value);

// Settings from a setup bundle, passed through the same rules: a value that fails is left out,
// and so is a key that no setting has (the program's own flags excepted); a null stays null.
// Gives the number of keys left out.
long long clean_imported_settings(Json& settings);

}  // namespace gw
