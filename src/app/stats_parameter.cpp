/*
 * Turns the --parameter text into a checked choice once, and into a column number for each file
 * later. parseStatsParameter() refuses bad text up front, so parameterChoices() can split the same
 * text again without checks, and pickParameter() tries the results in order against one file's
 * keywords and its number of loaded parameters.
 */
#include "app/stats_parameter.h"

#include "app/stats.h"
#include "app/stats_names.h"
#include "base/run_error.h"
#include "sample/sample_store.h"

#include <algorithm>

namespace orv {

namespace {

// Digits with an optional "-": a number, however large. Anything else is a
// name, so a name made only of digits cannot be asked for.
bool looksNumeric(std::string_view text) {
    // "-5" thus counts as a number and is refused by the range check instead of being sought as a
    // name; "-" alone is a name.
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of a numeric text when it is 1 to 20; 0 otherwise. Leading
// zeros are fine.
std::int32_t parameterNumber(std::string_view text) {
    // The text must not be empty and must have passed looksNumeric(), since the loop below takes
    // each character for a digit.
    if (text.front() == '-')
        return 0;
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        // Leaving at the first value above the limit keeps a long row of digits from overflowing;
        // "007" still gives 7.
        if (value > kMaxParameters)
            return 0;
    }
    return static_cast<std::int32_t>(value);
}

std::vector<std::string_view> alternatives(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        // Without a bar the rest of the text is the last part, so there is at least one part, and
        // "A|" gives "A" and an empty one.
        const auto bar = text.find('|');
        parts.push_back(text.substr(0, bar));
        if (bar == std::string_view::npos)
            return parts;
        text.remove_prefix(bar + 1);
    }
}

} // namespace

StatsParameter parseStatsParameter(std::string_view text) {
    if (text.empty())
        throw UsageError("--parameter needs a number or a name");
    const auto bad = [text](const std::string& why) {
        return UsageError("bad parameter: " + std::string(text) + " (" + why + ")");
    };
    StatsParameter parameter;
    const auto parts = alternatives(text);
    for (const std::string_view part : parts) {
        if (part.empty())
            throw bad("an empty alternative");
        if (looksNumeric(part) && parameterNumber(part) == 0)
            throw bad(parts.size() == 1 ? "a whole number from 1 to " + std::to_string(kMaxParameters) + ", or a name"
                                        : std::string(part) + " is no parameter number from 1 to " +
                                              std::to_string(kMaxParameters));
    }
    // Only a lone number is stored as one; "3|SSC-A" keeps its whole text in `name` and is split
    // again for each file.
    if (parts.size() == 1 && looksNumeric(text))
        parameter.number = parameterNumber(text);
    else
        parameter.name = std::string(text);
    return parameter;
}

std::vector<ParameterChoice> parameterChoices(std::string_view text) {
    std::vector<ParameterChoice> choices;
    for (const std::string_view part : alternatives(text)) {
        ParameterChoice choice;
        if (looksNumeric(part))
            choice.number = parameterNumber(part);
        else
            choice.name = std::string(part);
        choices.push_back(std::move(choice));
    }
    return choices;
}

std::int32_t pickParameter(const StatsParameter& parameter, std::int32_t loaded,
                           const std::function<const fcs::KeywordTable*()>& keywords) {
    std::int32_t p = parameter.number;
    if (!parameter.name.empty()) {
        p = 0;
        for (const ParameterChoice& choice : parameterChoices(parameter.name)) {
            if (choice.number > 0) {
                // A number ends the search even when the file lacks that column: "9|SSC" on a file
                // of 3 parameters raises the range error below and never tries "SSC".
                p = choice.number;
                break;
            }
            // Without a table `p` stays 0 and the next alternative is tried, so a number after a
            // name still works for such a file.
            if (const fcs::KeywordTable* table = keywords())
                p = parameterNamed(*table, choice.name);
            if (p > 0)
                break;
        }
        if (p == 0)
            raiseNoParameterNamed(parameter.name);
    }
    // The window would measure whatever an earlier file left in a column
    // this file does not have; a row must never show that.
    if (p > loaded)
        raiseParameterNotInFile(p, loaded);
    return p;
}

} // namespace orv
