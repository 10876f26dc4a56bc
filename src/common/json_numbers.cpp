/*
 * Writes a real in nlohmann's shortest form, then rewrites the one band it leaves in exponent
 * form. Outputs ending in "e+15" become plain digits.
 */
#include "common/json_numbers.h"

#include <cstring>
#include <string_view>

#include "common/json.h"

namespace gw {

namespace {

constexpr std::string_view E15 = "e+15";

// "d.ddde+15" (optionally signed) as plain digits: the point moves 15 places to the right.
std::string plain_from_e15(std::string_view number) {
    std::string out;
    if (!number.empty() && number.front() == '-') {
        out += '-';
        number.remove_prefix(1);
    }
    number.remove_suffix(E15.size());
    std::string digits;
    for (char c : number)
        if (c != '.') digits += c;
    // The mantissa d.ddd times 1e15 has 16 integer digits. So "1.2345e+15" gives digits "12345",
    // padded to "1234500000000000.0".
    const std::size_t whole = 16;
    if (digits.size() <= whole) {
        out += digits + std::string(whole - digits.size(), '0') + ".0";
    } else {
        // With 17 digits, as in 1.2345678901234567e+15, the last goes after the point:
        // "1234567890123456.7".
        out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return out;
}

}  // namespace

char* write_real(char* first, double v) {
    char* end = nlohmann::detail::to_chars(first, first + 32, v);
    const std::string_view written(first, static_cast<std::size_t>(end - first));
    // Any other text, such as "1e+16" or "0.5", is already in the wanted form.
    if (!written.ends_with(E15)) return end;
    const std::string plain = plain_from_e15(written);
    // The plain text is at most a sign, 17 digits and a point plus one digit, within the 32
    // characters of room.
    std::memcpy(first, plain.data(), plain.size());
    return first + plain.size();
}

}  // namespace gw
