#include "qt/main_window.h"

#include "qt/log_view.h"
#include "qt/picture_view.h"
#include "qt/program_icon.h"
#include "qt/qt_platform.h"
#include "qt/qt_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDropEvent>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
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

// Device pixels to a window pixel on the screen where the window is placed
// when it is made; the picture keeps that density for the rest of the run.
qreal creationDensity() {
    const QScreen* screen = QGuiApplication::screenAt(QPoint(kWindow.left, kWindow.top));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

} // namespace

std::string firstLocalFile(const QMimeData& data) {
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            return pathFromQt(url.toLocalFile());
    return {};
}

MainWindow::MainWindow(QtPlatform& platform, std::string programPath, QWidget* parent)
    : QMainWindow(parent), platform_(platform), density_(creationDensity()),
      form_(platform, std::move(programPath), density_),
      guard_(*this, [this] { refreshViews(); }) {
    setWindowTitle(latin1ToQt(kWindow.caption));
    // A file dropped anywhere on the window is opened; the file-name box
    // below does not take drops as text of its own.
    setAcceptDrops(true);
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

    platform_.setWindow(this, [this] { refreshViews(); });
    platform_.setStopCheck([this] { return guard_.stopRequested(); });
}

MainWindow::~MainWindow() {
    platform_.setWindow(nullptr, {});
    platform_.setStopCheck({});
}

QWidget* MainWindow::buildControl(const ControlSpec& control, QWidget* client) {
    switch (control.kind) {
    case ControlKind::PictureArea:
        // The screen's own ratio: the picture's size rounded back to one
        // would put some positions a pixel off at fractional densities.
        picture_ = new PictureView(form_.Image1, form_, density_, [this] { afterEvent(); }, client);
        picture_->installEventFilter(this);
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
        box->setAcceptDrops(false);
        form_.Edit1.setListener([box](const std::string& text) { box->setText(pathToQt(text)); });
        // Only the operator's typing: the program's own setText is not an edit.
        connect(box, &QLineEdit::textEdited, this,
                [this](const QString& text) { form_.Edit1.setTypedText(pathFromQt(text)); });
        return box;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(latin1ToQt(control.caption), client);
        connect(button, &QPushButton::clicked, this,
                [this, name = control.name] { runCommand([this, name] { form_.click(name); }); });
        return button;
    }
    }
    return nullptr;
}

void MainWindow::runCommand(const std::function<void()>& command) noexcept {
    // Input is dropped while a command runs, so only a file queued before it
    // could come in now; it waits for its turn.
    if (guard_.running()) {
        QTimer::singleShot(0, this, [this, command] { runCommand(command); });
        return;
    }
    guard_.begin();
    command();
    guard_.end();
    afterEvent();
}

void MainWindow::openFileNow(const std::string& path) {
    runCommand([this, &path] { form_.openFile(path); });
}

void MainWindow::openFileSoon(std::string path) {
    QTimer::singleShot(0, this, [this, path = std::move(path)] { runCommand([this, path] { form_.openFile(path); }); });
}

void MainWindow::afterEvent() {
    picture_->refresh();
    if (form_.closed())
        close();
}

void MainWindow::refreshViews() { picture_->refresh(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close button ends the program just as Exit does, without a question;
    // a command still running stops at its next chance.
    guard_.requestStop();
    form_.close();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && !firstLocalFile(*event->mimeData()).empty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && !firstLocalFile(*event->mimeData()).empty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    std::string path = event->mimeData() ? firstLocalFile(*event->mimeData()) : std::string();
    if (path.empty())
        return;
    event->acceptProposedAction();
    // The file is read once the drop is over, so that the program it came
    // from is not kept waiting by a long reading or an error box.
    openFileSoon(std::move(path));
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    const auto type = event->type();
    // A window shown without being painted (started minimised) gets its
    // icon a little later all the same.
    if (type == QEvent::Show && !iconSet_)
        QTimer::singleShot(kIconAtLatestMs, this, [this] { setIcon(); });
    if (!outerSizeFitted_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize))
        fitOuterSize();
    return handled;
}

// The icon's images (and any image plugins their reading loads) wait until
// the window's first paint is on the screen: a zero timer started while the
// picture area paints runs once that paint has been flushed.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::Paint && !iconSet_)
        QTimer::singleShot(0, this, [this] { setIcon(); });
    return QMainWindow::eventFilter(watched, event);
}

// The program's dialogs and boxes carry the icon too.
void MainWindow::setIcon() {
    if (iconSet_)
        return;
    iconSet_ = true;
    picture_->removeEventFilter(this);
    const QIcon icon = programIcon();
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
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
