/*
 * Keeps the list of recent files and the window's geometry under two keys of the settings. Reading
 * cleans the list, and adding a file builds on that cleaned reading, so what is written back is
 * cleaned as well.
 */
#include "WindowSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kRecentKey = QStringLiteral("recentFiles");
const QString kGeometryKey = QStringLiteral("mainWindow/geometry");

// The program's names, whatever the application object was told: the file is always the same.
QSettings Settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tvgedit"),
                     QStringLiteral("tvgedit"));
}

}  // namespace

namespace WindowSettings {

QStringList RecentFiles() {
    QStringList files = Settings().value(kRecentKey).toStringList();
    files.removeAll(QString());
    files.removeDuplicates();
    return files.mid(0, kRecentFiles);
}

void AddRecentFile(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    // An absolute path without "." and ".." parts lets one file named in two ways match its older
    // entry: with /a current, "b/../c.txt" and "/a/c.txt" both become /a/c.txt.
    const QString whole = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList files = RecentFiles();
    files.removeAll(whole);
    files.prepend(whole);
    Settings().setValue(kRecentKey, files.mid(0, kRecentFiles));
}

void ClearRecentFiles() {
    Settings().remove(kRecentKey);
}

QByteArray MainWindowGeometry() {
    return Settings().value(kGeometryKey).toByteArray();
}

void SetMainWindowGeometry(const QByteArray& geometry) {
    Settings().setValue(kGeometryKey, geometry);
}

}  // namespace WindowSettings
