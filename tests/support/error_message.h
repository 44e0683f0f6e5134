#pragma once

#include "base/run_error.h"

#include <string>

namespace orv::test {

// Runs step; the message of the error that ended it, or an empty text when
// it ran to its end. For tables whose rows end in a message or in none.
template <class Step> std::string errorMessageOf(Step&& step) {
    try {
        step();
    } catch (const RunError& error) {
        return error.message();
    }
    return {};
}

} // namespace orv::test
