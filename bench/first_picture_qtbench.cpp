// The window's first picture beside the least a window can cost: from
// making the main window to the end of its first paint with the picture of
// a file named at start (read and drawn before the window shows, as the
// program does), against an empty Qt Widgets window of the same size made,
// shown and painted once, on the same display. Each iteration makes a new
// window; the application is made once. Runs on the display DISPLAY names
// (xvfb-run gives one), or offscreen without one.
//
// As whole processes, start to first paint, for hyperfine:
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

// A main window until a paint of its picture shows the file's: the file
// read before the window shows, as the program starts, or (as it did
// before) once the window has shown and painted.
bool showWithPicture(const std::string& path, bool readFirst) {
    orv::QtPlatform platform;
    orv::MainWindow window(platform, "orvalent");
    PaintWatch watch;
    window.findChild<QWidget*>(QStringLiteral("Image1"))->installEventFilter(&watch);
    if (readFirst) {
        platform.holdErrorBoxes();
        window.openFileNow(path);
    }
    window.show();
    if (!readFirst) {
        waitForPaint(watch);
        watch.paints = 0;
        window.openFileNow(path);
    }
    platform.releaseErrorBoxes();
    waitForPaint(watch);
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
        return showWithPicture(argv[2], mode == "--picture-once") ? 0 : 1;
    }
    if (mode == "--empty-once") {
        int one = 1;
        QApplication application(one, argv);
        QWidget window;
        window.resize(680, 592);
        PaintWatch watch;
        window.installEventFilter(&watch);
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
