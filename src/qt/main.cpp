#include "base/version.h"
#include "qt/command_line.h"
#include "qt/main_window.h"
#include "qt/qt_platform.h"

#include <QApplication>
#include <QTimer>

#include <clocale>
#include <cstdio>

namespace {

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

} // namespace

int main(int argc, char* argv[]) {
    // The arguments are read before the window system is asked for anything:
    // --help and --version work without a display.
    const orv::CommandLine line = orv::parseCommandLine(argc, argv);
    switch (line.action) {
    case orv::CommandLine::Action::Help:
        print(stdout, orv::helpText());
        return 0;
    case orv::CommandLine::Action::Version:
        print(stdout, orv::versionText());
        return 0;
    case orv::CommandLine::Action::Fail:
        print(stderr, QStringLiteral("orvalent: ") + line.error + QLatin1Char('\n') + orv::usageText());
        return 2;
    case orv::CommandLine::Action::Run:
        break;
    }

    QApplication::setApplicationName(QStringLiteral("orvalent"));
    QApplication::setApplicationVersion(QStringLiteral(ORVALENT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(ORVALENT_DESKTOP_ID));
    // The program takes no options of the toolkit's own: a FILE named like
    // one must not change the window.
    int toolkitArgc = 1;
    QApplication application(toolkitArgc, argv);
    // Qt adopts the user's locale for the C library; numbers are printed and
    // read the same way on every desk, so the numeric part goes back to "C".
    std::setlocale(LC_NUMERIC, "C");
    orv::QtPlatform platform;
    // The error box takes its title from the program file's name.
    orv::MainWindow window(platform, argc > 0 ? argv[0] : "orvalent");
    window.form().setReadingOptions(line.reading);
    // A file named at start is read and drawn before the window shows, so
    // that its picture is in the window's first paint; an error box it
    // raises waits until the window is up, as it always came after it.
    if (!line.file.empty()) {
        platform.holdErrorBoxes();
        window.openFileNow(orv::absoluteFileName(line.file));
    }
    window.show();
    QTimer::singleShot(0, &window, [&platform] { platform.releaseErrorBoxes(); });
    return QApplication::exec();
}
