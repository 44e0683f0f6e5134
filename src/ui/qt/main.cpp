#include "ui/qt/main_window.h"
#include "ui/qt/qt_platform.h"

#include <QApplication>

#include <clocale>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Qt adopts the user's locale for the C library; numbers are printed and
    // read the same way on every desk, so the numeric part goes back to "C".
    std::setlocale(LC_NUMERIC, "C");
    orv::QtPlatform platform;
    // The error box takes its title from the program file's name.
    orv::MainWindow window(platform, argc > 0 ? argv[0] : "orvalent");
    window.show();
    return QApplication::exec();
}
