/*
 * Builds the table's text one line at a time: the header and each file's row start as a list of
 * plain strings, and joinRow then escapes every field and ends the line. The header and the row
 * put the keyword columns in the same place, right after the file name, so a change to one layout
 * needs the same change in the other.
 */
#include "app/stats_rows.h"

#include "text/format.h"

#include <string_view>
#include <vector>

namespace orv {

namespace {

std::string trimLeft(std::string text) {
    // Text of spaces alone gives npos here, and erase then empties it.
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled.
std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string field = "\"";
    for (const char c : text) {
        // For example, a"b,c becomes "a""b,c".
        if (c == '"')
            field += '"';
        field += c;
    }
    field += '"';
    return field;
}

// Tab-separated fields cannot hold a tab or a line break; they are written
// as \t, \n and \r, and a backslash as \\, so that every name comes back
// whole.
std::string tsvField(std::string_view text) {
    std::string field;
    field.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // Without this, a name holding a backslash and a t would read back as a tab.
        case '\\': field += "\\\\"; break;
        case '\t': field += "\\t"; break;
        case '\n': field += "\\n"; break;
        case '\r': field += "\\r"; break;
        default: field += c;
        }
    }
    return field;
}

std::string joinRow(const std::vector<std::string>& fields, bool tsv) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += tsv ? '\t' : ',';
        line += tsv ? tsvField(fields[i]) : csvField(fields[i]);
    }
    line += '\n';
    return line;
}
} // namespace

std::string statsLine(const std::vector<std::string>& fields, bool tsv) { return joinRow(fields, tsv); }

std::string tsvText(std::string_view text) { return tsvField(text); }

std::string statsHeader(bool tsv, const std::vector<std::string>& keywords) {
    std::vector<std::string> fields = {"file"};
    fields.insert(fields.end(), keywords.begin(), keywords.end());
    for (const char* name : {"events", "parameters", "channels", "mean", "mode", "median", "total", "error"})
        fields.emplace_back(name);
    return joinRow(fields, tsv);
}

std::string statsRowText(const StatsRow& row, bool tsv) {
    // Unset fields stay empty, so a failed file's row still has its full number of columns.
    std::vector<std::string> fields(9);
    fields[0] = row.file;
    if (row.loaded) {
        fields[1] = std::to_string(row.events);
        fields[2] = std::to_string(row.parameters);
        fields[3] = std::to_string(row.channels);
    }
    // Tested apart from loaded: a file that was read but then failed keeps its counts and leaves
    // the statistics blank.
    if (row.error.empty()) {
        fields[4] = trimLeft(fmtReal(row.stats.mean));
        fields[5] = trimLeft(fmtReal(row.stats.mode));
        fields[6] = trimLeft(fmtReal(row.stats.median));
        fields[7] = std::to_string(row.stats.total);
    }
    fields[8] = row.error;
    // Inserted last, since it shifts the fixed indices used above.
    fields.insert(fields.begin() + 1, row.keywordValues.begin(), row.keywordValues.end());
    return joinRow(fields, tsv);
}

} // namespace orv
