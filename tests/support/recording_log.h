#pragma once

#include "base/log_sink.h"
#include "ui/log_pane.h"

#include <string>
#include <string_view>
#include <vector>

namespace orv::test {

// Keeps every line it is given, bytes as they came.
class RecordingLog final : public LogSink {
public:
    void appendLine(std::string_view bytes) override { lines.emplace_back(bytes); }

    // Each line followed by one byte 10, as the log pane ends its lines.
    std::string text() const { return joinLogLines(lines); }

    std::vector<std::string> lines;
};

} // namespace orv::test
