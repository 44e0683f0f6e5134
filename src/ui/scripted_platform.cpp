/*
 * Answers the program's dialogs from queued replies and writes down what was asked. Each dialog or
 * prompt puts its line in the report before it takes an answer, so the line is already there when
 * take throws for an empty queue. Answers leave their queue in the order they were queued;
 * printerSetup and errorBox report and take nothing.
 */
#include "ui/scripted_platform.h"

namespace orv {

namespace {
constexpr std::size_t kAnswerFieldLength = 255;
} // namespace

void ScriptedPlatform::queueAnswer(std::optional<std::string> text) {
    // Cut before queueing: of 300 bytes the first 255 stay. A queued cancel has no text to cut.
    if (text && text->size() > kAnswerFieldLength)
        text->resize(kAnswerFieldLength);
    answers_.push_back(std::move(text));
}

std::optional<std::string> ScriptedPlatform::take(Queue& queue, const char* what) {
    if (queue.empty())
        throw ScriptError(std::string("no answer queued for the ") + what);
    auto answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

std::optional<std::string> ScriptedPlatform::openFileDialog(const std::string& filter,
                                                            const std::string& initialName) {
    report_ << "OPEN\t" << filter << '\t' << initialName << '\n';
    return take(opens_, "open-file dialog");
}

std::optional<std::string> ScriptedPlatform::saveFileDialog(const std::string& filter,
                                                            const std::string& initialName) {
    report_ << "SAVE\t" << filter << '\t' << initialName << '\n';
    return take(saves_, "save-file dialog");
}

std::string ScriptedPlatform::inputPrompt(const std::string& title, const std::string& prompt,
                                          const std::string& defaultAnswer) {
    report_ << "PROMPT\t" << title << '\t' << prompt << '\n';
    auto answer = take(answers_, "input prompt");
    // An empty text that was queued is an answer too and comes back empty; a queued cancel gives
    // defaultAnswer.
    return answer ? *answer : defaultAnswer;
}

void ScriptedPlatform::printerSetup() { report_ << "PRINTER-SETUP\n"; }

void ScriptedPlatform::errorBox(const std::string& title, const std::string& text) {
    report_ << "ERROR\t" << title << '\t' << text << '\n';
}

} // namespace orv
