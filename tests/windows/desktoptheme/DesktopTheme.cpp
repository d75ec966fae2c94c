// A platform theme with a file dialog of its own, as a desktop brings one (GTK's, KDE's, the
// portal's): the window's file dialogs then go through Qt's native-dialog path, not Qt's own
// widgets. The dialog does what the test asks through the application's properties and notes
// what it was given there:
//   tvgDesktopDialog.answer  the file to choose (a path); none: the dialog is cancelled
//   tvgDesktopDialog.filter  the name filter to choose; none: the one it was given
//   tvgDesktopDialog.seen    what it was given, a QVariantMap (see Show)
//   tvgDesktopDialog.shown   how many times it was shown

#include <qpa/qplatformdialoghelper.h>
#include <qpa/qplatformtheme.h>
#include <qpa/qplatformthemeplugin.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace {

QVariant Asked(const char* name) {
    return QCoreApplication::instance()->property(name);
}

class DesktopFileDialog : public QPlatformFileDialogHelper {
public:
    bool defaultNameFilterDisables() const override { return false; }
    void setDirectory(const QUrl& directory) override { directory_ = directory; }
    QUrl directory() const override { return directory_; }
    void selectFile(const QUrl& file) override { proposed_ = file; }
    QList<QUrl> selectedFiles() const override {
        return chosen_.isEmpty() ? QList<QUrl>() : QList<QUrl>{chosen_};
    }
    void setFilter() override {}
    void selectNameFilter(const QString& filter) override { filter_ = filter; }
    QString selectedNameFilter() const override { return filter_; }

    void exec() override { loop_.exec(); }
    bool show(Qt::WindowFlags, Qt::WindowModality, QWindow*) override {
        const QSharedPointer<QFileDialogOptions>& given = options();
        QVariantMap seen;
        seen[QStringLiteral("title")] = given->windowTitle();
        seen[QStringLiteral("filters")] = given->nameFilters();
        seen[QStringLiteral("filter")] = filter_;
        seen[QStringLiteral("save")] = given->acceptMode() == QFileDialogOptions::AcceptSave;
        seen[QStringLiteral("confirmsOverwrite")] =
            !given->testOption(QFileDialogOptions::DontConfirmOverwrite);
        seen[QStringLiteral("defaultSuffix")] = given->defaultSuffix();
        seen[QStringLiteral("proposed")] = proposed_.toLocalFile();
        seen[QStringLiteral("directory")] = directory_.toLocalFile();
        QCoreApplication* application = QCoreApplication::instance();
        application->setProperty("tvgDesktopDialog.seen", seen);
        application->setProperty("tvgDesktopDialog.shown",
                                 Asked("tvgDesktopDialog.shown").toInt() + 1);
        // Answered once the dialog's own loop runs, as a user answers it.
        QTimer::singleShot(0, this, [this] {
            const QString answer = Asked("tvgDesktopDialog.answer").toString();
            const QString filter = Asked("tvgDesktopDialog.filter").toString();
            if (!filter.isEmpty()) {
                filter_ = filter;
            }
            if (answer.isEmpty()) {
                emit reject();
            } else {
                chosen_ = QUrl::fromLocalFile(answer);
                emit accept();
            }
        });
        return true;
    }
    void hide() override { loop_.quit(); }

private:
    QEventLoop loop_;
    QUrl directory_;
    QUrl proposed_;
    QUrl chosen_;
    QString filter_;
};

class DesktopTheme : public QPlatformTheme {
public:
    bool usePlatformNativeDialog(DialogType type) const override { return type == FileDialog; }
    QPlatformDialogHelper* createPlatformDialogHelper(DialogType type) const override {
        return type == FileDialog ? new DesktopFileDialog : nullptr;
    }
};

}  // namespace

class DesktopThemePlugin : public QPlatformThemePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformThemeFactoryInterface_iid FILE "desktoptheme.json")
public:
    QPlatformTheme* create(const QString& key, const QStringList&) override {
        return key == QStringLiteral("tvgdesktop") ? new DesktopTheme : nullptr;
    }
};

#include "DesktopTheme.moc"
