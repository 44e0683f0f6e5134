#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QEvent;
class QWidget;

namespace orv {

// A command of the window runs on the one thread from start to end. While it
// runs the window shows a busy cursor and keeps painting, and what the
// operator clicks or types into the window meanwhile is dropped instead of
// being run after the command. Escape asks a long command to stop. Dialogs
// the command opens take their input as usual.
class CommandGuard final : public QObject {
    Q_OBJECT

public:
    // refreshViews brings the window's views up to date before it repaints.
    CommandGuard(QWidget& window, std::function<void()> refreshViews);
    ~CommandGuard() override;
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;

    bool running() const { return running_; }
    void begin();
    // Drops the input that came in during the command; then the window takes
    // input again.
    void end();

    // Called between the steps of a long command: now and then lets the
    // window repaint and takes in the operator's input (dropping it). True
    // once the operator pressed Escape or closed the window.
    bool stopRequested();
    void requestStop() { stopRequested_ = running_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inWindow(QObject* watched) const;

    QWidget& window_;
    std::function<void()> refreshViews_;
    bool running_ = false;
    bool stopRequested_ = false;
    // Buttons pressed on the window during a command: their releases are
    // dropped too, also when they come after it.
    Qt::MouseButtons pressedMeanwhile_;
    QElapsedTimer sinceEvents_;
};

} // namespace orv
