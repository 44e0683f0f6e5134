#pragma once

#include <string_view>

namespace orv {

// Where the reading log, the gate lines and the series table go: one line of
// bytes at a time, the line break added by the receiver.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void appendLine(std::string_view bytes) = 0;
};

// A sink that drops everything, for the silent reader.
class NullLog final : public LogSink {
public:
    void appendLine(std::string_view) override {}
};

} // namespace orv
