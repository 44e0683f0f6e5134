// The window's first picture beside the least a window can cost: from
// making the main window to the end of its first paint with the picture of
// a file named at start (read and drawn before the window shows, as the
// program does), against an empty Qt Widgets window of the same size made,
// shown and painted once, on the same display. Each iteration makes a new
// window; the application is made once. Runs on the display DISPLAY names
// (xvfb-run gives one), or offscreen without one.
//
// As whole processes, from start to the moment the first paint holding the
// picture (or the empty window's) is on the display, for hyperfine:
//   first_picture_qtbench --picture-once FILE   the program's own start
//   first_picture_qtbench --empty-once          an empty window's
//   first_picture_qtbench --after-show-once FILE  the file read once the
//                                               window has shown, as the
//                                               program did before

#include "qt/main_window.h"
#include "qt/qt_platform.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Counts the paints a widget gets.
class PaintWatch final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

void waitForPaint(const PaintWatch& watch) {
    while (watch.paints == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// 32000 events of 6 floats, forward and side scatter among them.
const std::string& sample() {
    static orv::test::TempDir dir;
    static const std::string path = [] {
        orv::test::StandardFcs f;
        f.dataType = 'F';
        f.parameters = std::vector<orv::test::StandardParameter>(6, {"32", "262144", ""});
        for (int e = 0; e < 32000; ++e) {
            std::vector<double> event;
            for (int p = 0; p < 6; ++p)
                event.push_back(262144 * std::pow(10.0, static_cast<double>((e * (p + 7)) % 1024) / 256 - 4));
            f.reals.push_back(event);
        }
        f.keywords = {{"$P1N", "Time"}, {"$P2N", "FSC-A"}, {"$P3N", "SSC-A"}};
        const std::string name = dir.file("start.fcs");
        orv::test::writeStandardFcs(name, f);
        return name;
    }();
    return path;
}

// Ends the process as soon as the window's paint that holds the watched
// widget's is on the display: the window system's expose and update
// requests (to the window's handle) and the widgets' own update requests
// (to the window) are delivered here, where painting and the flush to the
// display happen, and the first one after which the widget has painted is
// the last thing timed. What the program does next (such as reading its icon)
// is no part of its first picture.
class ExitAfterFlush final : public QObject {
public:
    explicit ExitAfterFlush(const PaintWatch& watch) : watch_(watch) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::Expose && type != QEvent::UpdateRequest && type != QEvent::UpdateLater)
            return false;
        watched->removeEventFilter(this);
        watched->event(event);
        watched->installEventFilter(this);
        if (watch_.paints > 0)
            std::_Exit(0);
        return true;
    }

private:
    const PaintWatch& watch_;
};

// Once a watched widget of `window` has painted, until its paint is on the
// display: arms the exit for a whole-process run (`exitAtFlush`), or waits.
void armExit(QWidget& window, ExitAfterFlush& exit) {
    window.windowHandle()->installEventFilter(&exit);
    window.installEventFilter(&exit);
}

void disarmExit(QWidget& window, ExitAfterFlush& exit) {
    window.windowHandle()->removeEventFilter(&exit);
    window.removeEventFilter(&exit);
}

void finishAtPaint(QWidget& window, const PaintWatch& watch, bool exitAtFlush) {
    ExitAfterFlush exit(watch);
    if (exitAtFlush)
        armExit(window, exit);
    waitForPaint(watch);
    if (exitAtFlush)
        disarmExit(window, exit);
}

// A main window until a paint of its picture shows the file's: the file
// read before the window shows, as the program starts, or (as it did
// before) once the window has shown and painted.
bool showWithPicture(const std::string& path, bool readFirst, bool exitAtFlush = false) {
    orv::QtPlatform platform;
    orv::MainWindow window(platform, "orvalent");
    PaintWatch watch;
    window.findChild<QWidget*>(QStringLiteral("Image1"))->installEventFilter(&watch);
    // The window's handle exists from here on, before anything shows.
    window.winId();
    if (readFirst) {
        platform.holdErrorBoxes();
        window.openFileNow(path);
    }
    if (!readFirst) {
        window.show();
        waitForPaint(watch);
        watch.paints = 0;
        window.openFileNow(path);
    } else {
        ExitAfterFlush exit(watch);
        if (exitAtFlush)
            armExit(window, exit);
        window.show();
        if (exitAtFlush)
            disarmExit(window, exit);
    }
    platform.releaseErrorBoxes();
    finishAtPaint(window, watch, exitAtFlush);
    return window.form().Image1.existingPicture() != nullptr;
}

void firstPicture(benchmark::State& state) {
    const std::string& path = sample();
    for (auto _ : state)
        if (!showWithPicture(path, true))
            state.SkipWithError("no picture");
}

void emptyWindow(benchmark::State& state) {
    for (auto _ : state) {
        QWidget window;
        window.resize(680, 592);
        PaintWatch watch;
        window.installEventFilter(&watch);
        window.show();
        waitForPaint(watch);
    }
}

} // namespace

BENCHMARK(firstPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(emptyWindow)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "--picture-once" || mode == "--after-show-once") && argc > 2) {
        int one = 1;
        QApplication application(one, argv);
        return showWithPicture(argv[2], mode == "--picture-once", true) ? 0 : 1;
    }
    if (mode == "--empty-once") {
        int one = 1;
        QApplication application(one, argv);
        QWidget window;
        window.resize(680, 592);
        PaintWatch watch;
        window.installEventFilter(&watch);
        window.winId();
        ExitAfterFlush exit(watch);
        armExit(window, exit);
        window.show();
        waitForPaint(watch);
        return 0;
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
