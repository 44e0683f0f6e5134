#include "qt/log_view.h"

#include <QFont>
#include <QFontInfo>
#include <QTextCursor>

namespace orv {

namespace {

constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
constexpr int kLogFontPixels = 16;

} // namespace

QString screenText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20)
            text += QChar(static_cast<char16_t>(kControlPictures + code));
        else if (code == 0x7F)
            text += QChar(kDeletePicture);
        else if (code >= 0x80 && code < 0xA0)
            text += QChar(QChar::ReplacementCharacter);
        else
            text += QChar(static_cast<char16_t>(code));
    }
    return text;
}

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(kLogFontPixels);
    // Where the family is missing, the font configuration's stand-in for it
    // is the closest match. A style hint, the window's sans-serif one
    // included, would skip that stand-in for a generic family, so the generic
    // monospace family is only the second choice.
    font.setStyleHint(QFont::AnyStyle);
    if (!QFontInfo(font).fixedPitch())
        font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The pane is the program's record: the operator selects and copies
    // from it but cannot type into it, and Tab moves on to the next control.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
}

void LogView::appendLine(std::string_view bytes) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(screenText(bytes) + QLatin1Char('\n'));
    // The caret follows the new line, so the newest line is the one in view.
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace orv
