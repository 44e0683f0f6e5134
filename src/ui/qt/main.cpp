#include "ui/qt/main_window.h"
#include "ui/qt/qt_platform.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    orv::QtPlatform platform;
    // The error box takes its title from the program file's name.
    orv::MainWindow window(platform, argc > 0 ? argv[0] : "orvalent");
    window.show();
    return QApplication::exec();
}
