#include "ui/qt/main_window.h"

#include "ui/qt/log_view.h"
#include "ui/qt/picture_view.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

namespace orv {

namespace {

constexpr int kWindowFontPixels = 11;

QFont windowFont() {
    QFont font(QStringLiteral("Tahoma"));
    // Where that family is missing, the closest sans-serif stands in.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kWindowFontPixels);
    return font;
}

} // namespace

MainWindow::MainWindow(QtPlatform& platform, std::string programPath, QWidget* parent)
    : QMainWindow(parent), platform_(platform), form_(platform, std::move(programPath)) {
    setWindowTitle(latin1ToQt(kWindow.caption));
    setFont(windowFont());

    // The controls hang on the client area's top-left corner whatever the
    // window's size; a window smaller than they are gets scroll bars.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* client = new QWidget;
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, QColor(kWindow.red, kWindow.green, kWindow.blue));
    client->setPalette(palette);
    client->setAutoFillBackground(true);

    QRect covered;
    for (const ControlSpec& control : kControls) {
        QWidget* widget = buildControl(control, client);
        widget->setObjectName(latin1ToQt(control.name));
        widget->setGeometry(control.left, control.top, control.width, control.height);
        widget->setHidden(!form_.isVisible(control.name));
        covered |= widget->geometry();
    }
    client->setMinimumSize(covered.right() + 1, covered.bottom() + 1);
    scroll->setWidget(client);
    setCentralWidget(scroll);

    move(kWindow.left, kWindow.top);
    resize(kWindow.outerWidth, kWindow.outerHeight);

    platform_.setWindow(this, [this] { picture_->update(); });
}

MainWindow::~MainWindow() { platform_.setWindow(nullptr, {}); }

QWidget* MainWindow::buildControl(const ControlSpec& control, QWidget* client) {
    switch (control.kind) {
    case ControlKind::PictureArea:
        picture_ = new PictureView(form_.Image1, form_, [this] { afterEvent(); }, client);
        return picture_;
    case ControlKind::LogPane: {
        auto* log = new LogView(client);
        // The pane keeps the system's colours, its scroll bars included; the
        // sky blue is the window's and the picture area's background only.
        QPalette system = log->palette();
        system.setColor(QPalette::Window, QApplication::palette(log).color(QPalette::Window));
        log->setPalette(system);
        log->setAutoFillBackground(true);
        for (const std::string& line : form_.Memo1.lines())
            log->appendLine(line);
        form_.Memo1.setListener([log](std::string_view line) { log->appendLine(line); });
        return log;
    }
    case ControlKind::FileNameBox: {
        auto* box = new QLineEdit(pathToQt(form_.Edit1.text()), client);
        form_.Edit1.setListener([box](const std::string& text) { box->setText(pathToQt(text)); });
        // Only the operator's typing: the program's own setText is not an edit.
        connect(box, &QLineEdit::textEdited, this,
                [this](const QString& text) { form_.Edit1.setTypedText(pathFromQt(text)); });
        return box;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(latin1ToQt(control.caption), client);
        connect(button, &QPushButton::clicked, this, [this, name = control.name] { clicked(name); });
        return button;
    }
    }
    return nullptr;
}

void MainWindow::clicked(std::string_view buttonName) noexcept {
    form_.click(buttonName);
    afterEvent();
}

void MainWindow::afterEvent() {
    picture_->update();
    if (form_.closed())
        close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close button ends the program just as Exit does, without a question.
    form_.close();
    event->accept();
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    const auto type = event->type();
    if (!outerSizeFitted_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize))
        fitOuterSize();
    return handled;
}

// The window's outer size, frame included, is fixed; Qt sizes the client
// area. The frame is known only once the window system has framed the
// window, which shows as a move or resize after showing. With no window
// manager (a bare X server) there is no frame and the client area keeps the
// outer size.
void MainWindow::fitOuterSize() {
    const QWindow* handle = windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (frame.isNull())
        return;
    outerSizeFitted_ = true;
    resize(kWindow.outerWidth - frame.left() - frame.right(), kWindow.outerHeight - frame.top() - frame.bottom());
    move(kWindow.left, kWindow.top);
}

} // namespace orv
