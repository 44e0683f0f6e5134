#pragma once

#include <QIcon>

namespace orv {

// The program's own icon for its windows (title bar, task switcher): the
// installed theme's icon under the program's desktop ID when there is one,
// so the window shows what the desktop shows for the program; otherwise the
// copy built into the program, so a build run from its tree shows it too.
QIcon programIcon();

// The copy built into the program alone.
QIcon builtInProgramIcon();

} // namespace orv
