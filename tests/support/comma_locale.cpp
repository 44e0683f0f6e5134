/*
 * Switches the whole process to a locale with a decimal comma while the object lives, then
 * restores the former one. A locale that is missing or has no comma is recorded in problem_, not
 * thrown.
 */
#include "support/comma_locale.h"

#include <clocale>
#include <cstring>

namespace orv::test {

CommaDecimalLocale::CommaDecimalLocale() {
    // Copied at once, since a later setlocale call may overwrite the returned text.
    if (const char* current = std::setlocale(LC_ALL, nullptr))
        previous_ = current;
    if (!std::setlocale(LC_ALL, kName)) {
        problem_ = std::string("the locale ") + kName + " is not installed (scripts/setup.sh generates it)";
        return;
    }
    // Without a comma the check would prove nothing.
    if (std::strcmp(std::localeconv()->decimal_point, ",") != 0)
        problem_ = std::string("the locale ") + kName + " does not use a decimal comma";
}

CommaDecimalLocale::~CommaDecimalLocale() { std::setlocale(LC_ALL, previous_.empty() ? "C" : previous_.c_str()); }

} // namespace orv::test
