#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace orv {

// The core keeps every text as bytes. File names travel in the file system's
// own encoding so that any name the dialogs give can be opened again; texts
// shown or typed go through Latin-1, so that each byte is one character and
// back again.

inline QString pathToQt(std::string_view bytes) {
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

inline std::string pathFromQt(const QString& path) { return QFile::encodeName(path).toStdString(); }

inline QString latin1ToQt(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Characters beyond Latin-1 have no byte; Qt turns them into '?'.
inline std::string latin1FromQt(const QString& text) { return text.toLatin1().toStdString(); }

} // namespace orv
