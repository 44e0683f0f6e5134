#include "app/form2.h"

#include "base/input_file.h"
#include "gating/series_file.h"
#include "sample/series_file.h"
#include "text/format.h"
#include "text/parse_int.h"

#include <cstdint>
#include <string>

namespace orv {

namespace {

// The series number as it appears in the file names: at least three
// characters, zeros put in front (so -5 becomes 0-5).
std::string seriesNumberText(std::int64_t n) {
    std::string text = std::to_string(n);
    while (text.size() < 3)
        text.insert(0, 1, '0');
    return text;
}

} // namespace

// "Process Data": the histogram statistics of one gated parameter over a
// numbered series of files, one table line per file.
void TForm2::Button8Click() {
    OpenDialog1.setFilter("FCS (*.bin)|*.bin");
    if (!OpenDialog1.execute(platform_))
        return;
    Memo1.appendLine("");
    Memo1.appendLine("-----------------------------------------------");
    const std::int32_t start = parseInt(platform_.inputPrompt("Enter Start Series", "", ""));
    const std::int32_t end = parseInt(platform_.inputPrompt("Enter End Series ", "", ""));

    // The picked name is split around its first ".bin"; the three characters
    // before it are the picked file's own series number.
    const std::string& picked = OpenDialog1.fileName();
    const auto bin = picked.find(".bin");
    const std::size_t suffixStart = bin == std::string::npos ? 0 : bin;
    const std::string suffix = picked.substr(suffixStart, 5);
    const std::string prefix =
        bin == std::string::npos || bin < 3 ? std::string() : picked.substr(0, bin - 3);

    bool headerPending = true;
    std::int32_t parameter = 0;
    // 64-bit so that an end of 2147483647 still ends the loop.
    for (std::int64_t n = start; n <= end; ++n) {
        // The operator may stop a long run; the file at hand is always
        // finished first, so the stop falls between two files.
        if (n > start && platform_.stopRequested()) {
            Memo1.appendLine("Series run stopped at " + std::to_string(n - 1));
            break;
        }
        const std::string name = prefix + seriesNumberText(n) + suffix;
        if (headerPending && fileExists(name)) {
            readSeriesFile(*store_, name, reading_);
            parameter = parseInt(platform_.inputPrompt("Enter Parameter 1 -" + fmtInt(store_->parameterCount), "", ""));
            Memo1.appendLine("Using Parameter " + fmtInt(parameter));
            Memo1.appendLine("Gate area (x,y) -> (x2,y2) is (" + fmtInt(store_->gateX1) + "," +
                             fmtInt(store_->gateY1) + ") -> (" + fmtInt(store_->gateX2) + "," +
                             fmtInt(store_->gateY2) + ")");
            Memo1.appendLine("       Sample  Mean          Mode      Median     Total");
            Memo1.appendLine("       ================================================");
            headerPending = false;
        }
        if (!fileExists(name)) {
            Memo1.appendLine("File not found <" + name + "> operation skipped");
            continue;
        }
        readSeriesFile(*store_, name, reading_);
        const auto [mean, mode, median, total] = measureSeriesFile(*store_, parameter);
        Memo1.appendLine(fmtInt(static_cast<std::int32_t>(n)) + "  " + fmtReal(mean) + "   " + fmtReal(mode) +
                         "    " + fmtReal(median) + "  " + fmtInt(total));
    }
    Memo1.appendLine("");
}

} // namespace orv
