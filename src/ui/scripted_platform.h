#pragma once

#include "ui/platform.h"

#include <deque>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace orv {

// A fault in an operator script (not in the program): an unknown line, a
// dialog with no answer queued, a click on a hidden button.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform of replayed sessions: every dialog, prompt and error box is
// reported as one TAB-separated line, and answered from queues filled by the
// script. A dialog with nothing queued is a script error.
class ScriptedPlatform final : public Platform {
public:
    explicit ScriptedPlatform(std::ostream& report) : report_(report) {}

    // nullopt queues a cancel.
    void queueOpen(std::optional<std::string> path) { opens_.push_back(std::move(path)); }
    void queueSave(std::optional<std::string> path) { saves_.push_back(std::move(path)); }
    // The answer field holds at most 255 characters.
    void queueAnswer(std::optional<std::string> text);

    std::optional<std::string> openFileDialog(const std::string& filter, const std::string& initialName) override;
    std::optional<std::string> saveFileDialog(const std::string& filter, const std::string& initialName) override;
    std::string inputPrompt(const std::string& title, const std::string& prompt,
                            const std::string& defaultAnswer) override;
    void printerSetup() override;
    void errorBox(const std::string& title, const std::string& text) override;

private:
    using Queue = std::deque<std::optional<std::string>>;
    static std::optional<std::string> take(Queue& queue, const char* what);

    std::ostream& report_;
    Queue opens_;
    Queue saves_;
    Queue answers_;
};

} // namespace orv
