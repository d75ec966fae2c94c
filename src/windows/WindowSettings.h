#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the editor keeps between runs, in the user's settings (QSettings, organization and
// application "tvgedit": ~/.config/tvgedit/tvgedit.conf, or under $XDG_CONFIG_HOME): the files
// last opened or saved and the main window's size and place. Each call reads or writes the
// settings anew, so that editors running side by side share one list.
namespace WindowSettings {

// The most recent first, at most kRecentFiles, whole paths; files gone since are kept here and
// left out by the menu that lists them.
inline constexpr int kRecentFiles = 10;
QStringList RecentFiles();
// `path` becomes the most recent (moved up when it is listed already).
void AddRecentFile(const QString& path);
void ClearRecentFiles();

// The main window's geometry as QWidget::saveGeometry() gives it; empty: none kept.
QByteArray MainWindowGeometry();
void SetMainWindowGeometry(const QByteArray& geometry);

}  // namespace WindowSettings
