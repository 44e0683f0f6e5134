#include "qt/program_icon.h"

#include <QSize>
#include <QString>

namespace orv {

QIcon builtInProgramIcon() {
    // The renditions installed into the hicolor theme, as the resource
    // holds them: the window system picks the size it needs.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/org/orvalent/icons/orvalent-%1.png").arg(size), QSize(size, size));
    return icon;
}

QIcon programIcon() { return QIcon::fromTheme(QStringLiteral(ORVALENT_DESKTOP_ID), builtInProgramIcon()); }

} // namespace orv
