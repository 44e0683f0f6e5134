#pragma once

#include "app/form2.h"
#include "ui/controls.h"
#include "qt/command_guard.h"

#include <QMainWindow>

#include <functional>
#include <string>
#include <string_view>

class QMimeData;

namespace orv {

class PictureView;
class QtPlatform;

// The first local file among dropped data, as a path of the file system; empty
// when there is none.
std::string firstLocalFile(const QMimeData& data);

// The one window: every control of the control table at its place, the
// form's models shown on screen and the form's events delivered to it.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // programPath names the program file, for the error box's title.
    MainWindow(QtPlatform& platform, std::string programPath, QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    TForm2& form() { return form_; }

    // What "Select File" does after a confirmed dialog, with path (a full
    // path) as the chosen name; run once the event loop has the window.
    void openFileSoon(std::string path);
    // The same at once, as the command it is (a file given on the command
    // line is read before the window first shows).
    void openFileNow(const std::string& path);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildControl(const ControlSpec& control, QWidget* client);
    // Runs one command of the form under the command guard. The form catches
    // the errors of its commands; anything else escaping is a fault and ends
    // the program rather than unwinding through Qt.
    void runCommand(const std::function<void()>& command) noexcept;
    void afterEvent();
    void refreshViews();
    void fitOuterSize();
    void setIcon();
    static constexpr int kIconAtLatestMs = 1000;
    bool iconSet_ = false;

    QtPlatform& platform_;
    // Device pixels to a window pixel, taken once when the window is made.
    const qreal density_;
    TForm2 form_;
    PictureView* picture_ = nullptr;
    CommandGuard guard_;
    bool outerSizeFitted_ = false;
};

} // namespace orv
