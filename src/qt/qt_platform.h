#pragma once

#include "ui/platform.h"

#include <QFileDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QDialog;
class QPrinter;
class QWidget;

namespace orv {

// "description|pattern|description|pattern" as Qt's name filters, one entry
// a pair: "description (pattern)". A description that already ends in its
// own pattern in parentheses is shown as it is. Several patterns may be
// separated by ";". An empty filter gives no entry: every file is listed.
QStringList qtNameFilters(std::string_view filter);

// The window system's side of the program: the desktop's file dialogs, a
// prompt of our own, the page set-up dialog and a message box.
class QtPlatform final : public Platform {
public:
    // Runs one modal dialog to its end and gives its result code.
    using ModalRunner = std::function<int(QDialog&)>;

    QtPlatform();
    ~QtPlatform() override;
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    // The window the dialogs belong to, and how to bring its views up to
    // date before a dialog takes over the screen. nullptr detaches.
    void setWindow(QWidget* window, std::function<void()> refreshViews);

    // Every dialog, prompt and box is built and set up as usual and then
    // handed to the runner instead of QDialog::exec(). Tests answer the real
    // dialogs this way; an empty runner restores exec().
    void setModalRunner(ModalRunner runner);

    // The desktop's own file dialogs (the default), or Qt's, which look and
    // behave the same everywhere; tests answer Qt's by their widgets.
    void setNativeFileDialogs(bool native) { nativeFileDialogs_ = native; }

    // How a long command learns that the operator wants it stopped; empty:
    // never.
    void setStopCheck(std::function<bool()> stopCheck) { stopCheck_ = std::move(stopCheck); }

    std::optional<std::string> openFileDialog(const std::string& filter, const std::string& initialName) override;
    std::optional<std::string> saveFileDialog(const std::string& filter, const std::string& initialName) override;
    std::string inputPrompt(const std::string& title, const std::string& prompt,
                            const std::string& defaultAnswer) override;
    void printerSetup() override;
    void errorBox(const std::string& title, const std::string& text) override;
    bool stopRequested() override;

    // While held, error boxes wait instead of showing: a file read before
    // the window first shows has its error box come after the window, as
    // for any other command. release() shows those that waited, in order.
    void holdErrorBoxes() { holding_ = true; }
    void releaseErrorBoxes();

private:
    std::optional<std::string> fileDialog(QFileDialog::AcceptMode mode, const std::string& filter,
                                          const std::string& initialName);
    int runModal(QDialog& dialog);

    QWidget* window_ = nullptr;
    std::function<void()> refreshViews_;
    ModalRunner runner_;
    bool nativeFileDialogs_ = true;
    std::function<bool()> stopCheck_;
    bool holding_ = false;
    std::vector<std::pair<std::string, std::string>> heldBoxes_;
    // The printer chosen in the set-up dialog stays chosen for the run;
    // created on first use, since asking the print system can take a while.
    std::unique_ptr<QPrinter> printer_;
};

} // namespace orv
