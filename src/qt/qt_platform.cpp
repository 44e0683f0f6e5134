#include "qt/qt_platform.h"

#include "qt/qt_text.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace orv {

namespace {

// The answer field of the prompt holds no more than this.
constexpr int kAnswerLength = 255;
// Wide enough for a path typed into the prompt without scrolling at once.
constexpr int kPromptWidthInChars = 48;

} // namespace

QStringList qtNameFilters(std::string_view filter) {
    QStringList entries;
    if (filter.empty())
        return entries;
    const QStringList parts = latin1ToQt(filter).split(QLatin1Char('|'));
    // A description without its pattern has nothing to match and is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt takes the patterns from the last parentheses; the dialog hides
        // them again, so the list shows the description alone.
        entries << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return entries;
}

QtPlatform::QtPlatform() = default;
QtPlatform::~QtPlatform() = default;

void QtPlatform::setWindow(QWidget* window, std::function<void()> refreshViews) {
    window_ = window;
    refreshViews_ = std::move(refreshViews);
}

void QtPlatform::setModalRunner(ModalRunner runner) { runner_ = std::move(runner); }

int QtPlatform::runModal(QDialog& dialog) {
    // A command may have logged and drawn before it asks; the operator should
    // see that behind the dialog. The dialog's own event loop paints it.
    if (refreshViews_)
        refreshViews_();
    // The command waits for the operator now: no busy cursor over the dialog.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::restoreOverrideCursor();
    const int result = runner_ ? runner_(dialog) : dialog.exec();
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return result;
}

bool QtPlatform::stopRequested() { return stopCheck_ && stopCheck_(); }

std::optional<std::string> QtPlatform::openFileDialog(const std::string& filter, const std::string& initialName) {
    return fileDialog(QFileDialog::AcceptOpen, filter, initialName);
}

std::optional<std::string> QtPlatform::saveFileDialog(const std::string& filter, const std::string& initialName) {
    return fileDialog(QFileDialog::AcceptSave, filter, initialName);
}

std::optional<std::string> QtPlatform::fileDialog(QFileDialog::AcceptMode mode, const std::string& filter,
                                                  const std::string& initialName) {
    QFileDialog dialog(window_);
    dialog.setOption(QFileDialog::DontUseNativeDialog, !nativeFileDialogs_);
    // Replacing a file is the operator's business; the commands never ask.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(mode);
    // Opening, too, accepts a name that does not exist: reading it then
    // reports "File not found" like any other file error.
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = qtNameFilters(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!initialName.empty())
        dialog.selectFile(pathToQt(initialName));

    if (runModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return pathFromQt(dialog.directory().absoluteFilePath(chosen.first()));
}

std::string QtPlatform::inputPrompt(const std::string& title, const std::string& prompt,
                                    const std::string& defaultAnswer) {
    QDialog dialog(window_);
    dialog.setWindowTitle(latin1ToQt(title));

    auto* label = new QLabel(latin1ToQt(prompt), &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto* answer = new QLineEdit(&dialog);
    answer->setMaxLength(kAnswerLength);
    answer->setText(latin1ToQt(defaultAnswer));
    answer->setMinimumWidth(answer->fontMetrics().averageCharWidth() * kPromptWidthInChars);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(answer);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Centred on the screen, not on the window. The client area is placed,
    // since the frame is unknown until the dialog shows; once placed, Qt
    // leaves the position alone when it does.
    dialog.adjustSize();
    if (const QScreen* screen = window_ ? window_->screen() : QGuiApplication::primaryScreen())
        dialog.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dialog.size(), screen->geometry()));

    // Escape and the close button reject the dialog like Cancel.
    if (runModal(dialog) != QDialog::Accepted)
        return defaultAnswer;
    return latin1FromQt(answer->text());
}

void QtPlatform::printerSetup() {
    // With no printer installed the printer is Qt's PDF printer. Qt warns
    // that its page set-up is meant for system printers, but it still offers
    // paper and orientation; the command ignores the outcome anyway.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>();
    QPageSetupDialog dialog(printer_.get(), window_);
    runModal(dialog);
}

void QtPlatform::releaseErrorBoxes() {
    holding_ = false;
    const auto boxes = std::exchange(heldBoxes_, {});
    for (const auto& [title, text] : boxes)
        errorBox(title, text);
}

void QtPlatform::errorBox(const std::string& title, const std::string& text) {
    if (holding_) {
        heldBoxes_.emplace_back(title, text);
        return;
    }
    // The texts may carry a path, which is spelt as the file system has it.
    QMessageBox box(QMessageBox::Critical, pathToQt(title), pathToQt(text), QMessageBox::Ok, window_);
    box.setTextFormat(Qt::PlainText);
    runModal(box);
}

} // namespace orv
