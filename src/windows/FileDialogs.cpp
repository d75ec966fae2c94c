#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>

namespace {

// Qt's own file dialog would match "*.*" only against names with a dot; the "all files" entry
// shows every file.
void MatchAllFilesOnLastFilter(QFileDialog* dialog) {
    const auto apply = [dialog](const QString& filter) {
        if (filter == dialog->nameFilters().last()) {
            if (auto* model = dialog->findChild<QFileSystemModel*>()) {
                model->setNameFilters({});
            }
        }
    };
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, apply);
    QObject::connect(dialog, &QFileDialog::currentChanged, dialog,
                     [dialog, apply] { apply(dialog->selectedNameFilter()); });
    QObject::connect(dialog, &QFileDialog::directoryEntered, dialog,
                     [dialog, apply] { apply(dialog->selectedNameFilter()); });
}

}  // namespace

std::optional<QString> FileDialogs::Run(bool save, Memory& memory) {
    return save ? Run({QStringLiteral("Сохранение словаря"),
                       QStringLiteral("SaveDialog1"),
                       true,
                       {QStringLiteral("Файлы словарей (*.tvg)"),
                        QStringLiteral("Все файлы (*.*)")}},
                      memory)
                : Run({QStringLiteral("Открытие словаря"),
                       QStringLiteral("OpenDialog1"),
                       false,
                       {QStringLiteral("Словари Тивонга (*.tvg)"),
                        QStringLiteral("Все файлы (*.*)")}},
                      memory);
}

std::optional<QString> FileDialogs::ChooseImportFile() {
    return Run({QStringLiteral("Импорт слов"),
                QStringLiteral("ImportDialog1"),
                false,
                {QStringLiteral("Текстовые файлы (*.txt *.csv)"),
                 QStringLiteral("Словари Тивонга (*.tvg)"), QStringLiteral("Все файлы (*)")}},
               import_);
}

std::optional<std::pair<QString, TextEncoding>> FileDialogs::ChooseExportFile() {
    const QString windows = QStringLiteral("Текст в Windows-1251 (*.txt)");
    const std::optional<QString> path = Run({QStringLiteral("Экспорт слов"),
                                             QStringLiteral("ExportDialog1"),
                                             true,
                                             {QStringLiteral("Текст в UTF-8 (*.txt)"), windows}},
                                            export_);
    if (!path) {
        return std::nullopt;
    }
    return std::pair(*path, export_.filter == windows ? TextEncoding::Cp1251 : TextEncoding::Utf8);
}

std::optional<QString> FileDialogs::Run(const Kind& kind, Memory& memory) {
    const bool save = kind.save;
    const QStringList& filters = kind.filters;
    QFileDialog dialog(parent_, kind.title, QDir::currentPath());
    dialog.setObjectName(kind.objectName);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Qt's own dialog on every desktop, not the platform theme's or a portal's: only in it can
    // «Все файлы (*.*)» keep its label and still show names without a dot, and the folder and
    // filter it is given be relied on.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    MatchAllFilesOnLastFilter(&dialog);
    dialog.selectNameFilter(memory.filter.isEmpty() ? filters.first() : memory.filter);
    if (!memory.lastPath.isEmpty()) {
        dialog.selectFile(memory.lastPath);
    }
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    memory.filter = dialog.selectedNameFilter();
    if (!chosen) {
        return std::nullopt;
    }
    // A completed dialog makes the chosen file's folder the current directory.
    const QString path = QDir::cleanPath(dialog.selectedFiles().first());
    memory.lastPath = path;
    QDir::setCurrent(QFileInfo(path).absolutePath());
    return path;
}
