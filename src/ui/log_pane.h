#pragma once

#include "base/log_sink.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Log lines as one text, each line followed by one byte 10.
inline std::string joinLogLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) {
        all += line;
        all += '\n';
    }
    return all;
}

// The log pane Memo1: lines of bytes, stored exactly as built, only growing.
// It starts with one line, its caption in the control table.
class LogPane final : public LogSink {
public:
    using Listener = std::function<void(std::string_view line)>;

    explicit LogPane(std::string_view firstLine) : lines_{std::string(firstLine)} {}

    void appendLine(std::string_view bytes) override {
        lines_.emplace_back(bytes);
        if (listener_)
            listener_(lines_.back());
    }

    const std::vector<std::string>& lines() const { return lines_; }

    // The whole text, each line followed by one byte 10.
    std::string text() const { return joinLogLines(lines_); }

    // Told of every appended line, for a window that shows the pane.
    void setListener(Listener listener) { listener_ = std::move(listener); }

private:
    std::vector<std::string> lines_;
    Listener listener_;
};

// The one-line file-name box Edit1, starting with its caption.
class FileNameBox {
public:
    using Listener = std::function<void(const std::string& text)>;

    explicit FileNameBox(std::string_view initialText) : text_(initialText) {}

    const std::string& text() const { return text_; }

    // Set by the program; the listener shows it on screen.
    void setText(std::string text) {
        text_ = std::move(text);
        if (listener_)
            listener_(text_);
    }

    // Typed by the operator: the screen already shows it.
    void setTypedText(std::string text) { text_ = std::move(text); }

    void setListener(Listener listener) { listener_ = std::move(listener); }

private:
    std::string text_;
    Listener listener_;
};

} // namespace orv
