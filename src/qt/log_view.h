#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <string_view>

namespace orv {

// A log line as the pane shows it. The log keeps a file's keyword text as
// the file has it: UTF-8 in today's files, one byte a character in older
// ones. A line that is well-formed UTF-8 (plain ASCII included) is shown as
// UTF-8; any other line each byte one Latin-1 character, so an old file's
// accented letters stay as they always showed. Control characters show as
// visible symbols (C0 and DEL as their Unicode control pictures, C1 as the
// replacement character), so a stray byte in a keyword is seen rather than
// breaking or hiding the line. Only the showing changes: the log's bytes
// stay as they are.
QString screenText(std::string_view bytes);

// The log pane on screen: fixed pitch, no wrapping, both scroll bars always
// there. Only the program writes into it; the operator reads and copies.
class LogView final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    // Adds the line and its line break at the end and brings it into view.
    void appendLine(std::string_view bytes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Lines came while the pane was not on screen.
    bool caretPending_ = false;
};

} // namespace orv
