#include "text/format.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace orv {

namespace {

std::string padLeft(std::string text) {
    if (text.size() < 9)
        text.insert(0, 9 - text.size(), ' ');
    return text;
}

// Adds one unit in the last place of a string of decimal digits.
void incrementDigits(std::string& digits) {
    for (std::size_t k = digits.size(); k-- > 0;) {
        if (digits[k] != '9') {
            ++digits[k];
            return;
        }
        digits[k] = '0';
    }
    digits.insert(0, 1, '1');
}

} // namespace

// The conversions below never consult the C library's locale: under a
// comma-decimal locale the window would otherwise print "12,500", or worse,
// mangle the digits it takes apart.
std::string fmtInt(std::int32_t n) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    return padLeft(std::string(buffer, result.ptr));
}

std::string fmtReal(double x) {
    if (std::isnan(x))
        return padLeft("NAN");
    if (std::isinf(x))
        return padLeft(x < 0 ? "-INF" : "INF");

    // Stage 1: 18 significant digits. The conversion works on the exact
    // binary value and breaks ties to even.
    char buffer[64];
    const auto converted =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific, 17);
    const std::string_view scientific(buffer, static_cast<std::size_t>(converted.ptr - buffer));
    const auto ePos = scientific.find('e');
    std::string mantissa;
    for (std::size_t k = 0; k < ePos; ++k)
        if (scientific[k] != '.')
            mantissa += scientific[k];
    // The exponent is written with its sign, which from_chars only takes as "-".
    std::size_t expDigits = ePos + 1;
    if (scientific[expDigits] == '+')
        ++expDigits;
    int exponent = 0;
    std::from_chars(scientific.data() + expDigits, scientific.data() + scientific.size(), exponent);

    // The value is 0.mantissa x 10^(exponent + 1). Lay it out as integer
    // digits and enough fraction digits to look one place past the third.
    std::string intPart;
    std::string fraction;
    if (exponent >= 0) {
        const auto intLen = static_cast<std::size_t>(exponent) + 1;
        if (mantissa.size() <= intLen) {
            intPart = mantissa + std::string(intLen - mantissa.size(), '0');
        } else {
            intPart = mantissa.substr(0, intLen);
            fraction = mantissa.substr(intLen);
        }
    } else {
        intPart = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
    }
    if (fraction.size() < 4)
        fraction.append(4 - fraction.size(), '0');

    // Stage 2: three decimals, a half (or more) going away from zero.
    std::string kept = intPart + fraction.substr(0, 3);
    if (fraction[3] >= '5')
        incrementDigits(kept);
    const std::string decimals = kept.substr(kept.size() - 3);
    std::string whole = kept.substr(0, kept.size() - 3);
    const auto firstNonZero = whole.find_first_not_of('0');
    whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);

    return padLeft((x < 0 ? "-" : "") + whole + "." + decimals);
}

} // namespace orv
