// The number helpers: parseInt never fails and reads back what fmtInt writes;
// fmtReal always gives a right-aligned fixed-point text with three decimals
// that lies within half a thousandth of the value.

#include "text/format.h"
#include "text/parse_int.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Leading spaces are accepted only when the whole text is nine characters long, the width the
// padding fills. "    1.500" passes: its dot is at index 5, and 9 - 5 = 4 leaves the dot and three
// decimals.
bool fixedPointText(const std::string& text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos || (i > 0 && text.size() != 9))
        return false;
    if (text[i] == '-')
        ++i;
    const std::size_t dot = text.find('.', i);
    if (dot == std::string::npos || dot == i || text.size() - dot != 4)
        return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (k != dot && (text[k] < '0' || text[k] > '9'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const orv::ParsedInt parsed = orv::parseIntDetailed(text);
    const std::string written = orv::fmtInt(parsed.value);
    check(written.size() >= 9);
    check(orv::fmtInt(orv::parseInt(written)) == written);
    check(orv::parseIntDetailed(written).complete);

    if (size >= sizeof(double)) {
        double x = 0;
        std::memcpy(&x, data, sizeof x);
        const std::string real = orv::fmtReal(x);
        check(real.size() >= 9);
        if (std::isfinite(x) && std::fabs(x) < 1e15) {
            check(fixedPointText(real));
            // The sign follows the value and not the rounded digits: -0.0001 must keep its minus
            // although its decimals are all zero, while -0.0 must have none because it is not
            // below zero.
            check((real.find('-') != std::string::npos) == (x < 0));
            // The relative term allows for the spacing of doubles, which outgrows half a
            // thousandth for large values: near 1e14 it is 1/64, and the term gives 0.1.
            check(std::fabs(std::strtod(real.c_str(), nullptr) - x) <= 0.0005 + std::fabs(x) * 1e-15);
        }
    }
    return 0;
}
