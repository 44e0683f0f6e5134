#include "qt/command_guard.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace orv {

namespace {

// Often enough for the window to feel alive and for Escape to act at once;
// rarely enough that a run over thousands of missing files hardly slows down.
constexpr qint64 kEventsEveryMs = 40;

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

CommandGuard::CommandGuard(QWidget& window, std::function<void()> refreshViews)
    : window_(window), refreshViews_(std::move(refreshViews)) {
    QCoreApplication::instance()->installEventFilter(this);
}

CommandGuard::~CommandGuard() {
    if (running_)
        QGuiApplication::restoreOverrideCursor();
}

void CommandGuard::begin() {
    running_ = true;
    stopRequested_ = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Sent now, so that it shows while the command holds the thread.
    QGuiApplication::sync();
    sinceEvents_.start();
}

void CommandGuard::end() {
    // What the operator did while the command ran has reached the window
    // system by now; taken in here, it is dropped like the rest.
    QGuiApplication::sync();
    QCoreApplication::processEvents();
    running_ = false;
    stopRequested_ = false;
    QGuiApplication::restoreOverrideCursor();
}

bool CommandGuard::stopRequested() {
    if (!running_)
        return false;
    if (sinceEvents_.elapsed() >= kEventsEveryMs) {
        if (refreshViews_)
            refreshViews_();
        QCoreApplication::processEvents();
        sinceEvents_.start();
    }
    return stopRequested_;
}

bool CommandGuard::inWindow(QObject* watched) const {
    if (watched->isWidgetType())
        return static_cast<QWidget*>(watched)->window() == &window_;
    if (watched->isWindowType())
        return watched == window_.windowHandle();
    return false;
}

bool CommandGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((!running_ && !pressedMeanwhile_) || !isInput(type) || !inWindow(watched))
        return false;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (!running_) {
            // After the command: only the releases of presses it dropped.
            if (type != QEvent::MouseButtonRelease || !pressedMeanwhile_.testFlag(button))
                return false;
            pressedMeanwhile_.setFlag(button, false);
            return true;
        }
        pressedMeanwhile_.setFlag(button, type == QEvent::MouseButtonPress);
    }
    if (!running_)
        return false;
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        stopRequested_ = true;
    // A drag over the busy window is told that nothing can be dropped.
    event->ignore();
    return true;
}

} // namespace orv
