#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <string_view>

namespace orv {

// A log line as the pane shows it: each byte one Latin-1 character, control
// bytes as visible symbols (C0 and DEL as their Unicode control pictures,
// C1 as the replacement character), so a stray byte in a keyword is seen
// rather than breaking or hiding the line.
QString screenText(std::string_view bytes);

// The log pane on screen: fixed pitch, no wrapping, both scroll bars always
// there. Only the program writes into it; the operator reads and copies.
class LogView final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    // Adds the line and its line break at the end and brings it into view.
    void appendLine(std::string_view bytes);
};

} // namespace orv
