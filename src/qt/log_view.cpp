#include "qt/log_view.h"

#include <QFont>
#include <QFontInfo>
#include <QTextCursor>

#include <optional>
#include <string>

namespace orv {

namespace {

constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
constexpr int kLogFontPixels = 16;

// The character a code point of a line shows as: control characters as
// visible symbols, everything else as itself.
void appendShown(QString& text, char32_t code) {
    if (code < 0x20)
        text += QChar(static_cast<char16_t>(kControlPictures + code));
    else if (code == 0x7F)
        text += QChar(kDeletePicture);
    else if (code >= 0x80 && code < 0xA0)
        text += QChar(QChar::ReplacementCharacter);
    else
        text += QString::fromUcs4(&code, 1);
}

// Decodes a line that is well-formed UTF-8 (the shortest form of each code
// point, no surrogate halves, nothing beyond U+10FFFF); nothing for any other
// line.
std::optional<std::u32string> decodeUtf8(std::string_view bytes) {
    std::u32string codes;
    codes.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        char32_t code = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            codes += lead;
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            smallest = 0x10000;
        } else {
            return std::nullopt;
        }
        if (bytes.size() - i < static_cast<std::size_t>(length))
            return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        codes += code;
        i += static_cast<std::size_t>(length);
    }
    return codes;
}

} // namespace

QString screenText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    if (const auto codes = decodeUtf8(bytes)) {
        for (const char32_t code : *codes)
            appendShown(text, code);
    } else {
        for (const char byte : bytes)
            appendShown(text, static_cast<unsigned char>(byte));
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
    // A pane not yet on screen (a file read before the window first shows)
    // waits for its showing, once for however many lines came before:
    // placing the caret lays out its line, and that would lay out every
    // line of a long log, where the pane shows only its last ones.
    if (!isVisible()) {
        caretPending_ = true;
        return;
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void LogView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (caretPending_) {
        caretPending_ = false;
        moveCursor(QTextCursor::End);
        ensureCursorVisible();
    }
}

} // namespace orv
