#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The dictionary's own file, or `fallback` in the current folder for a new one; with `suffix`,
// its name takes that suffix in place of its own.
QString Proposed(const QString& openFile, const QString& fallback, const QString& suffix = {}) {
    if (openFile.isEmpty()) {
        return QDir::current().absoluteFilePath(fallback);
    }
    const QFileInfo file(openFile);
    return suffix.isEmpty() ? file.absoluteFilePath()
                            : file.absoluteDir().absoluteFilePath(file.completeBaseName() + suffix);
}

}  // namespace

std::optional<QString> FileDialogs::Run(bool save, Memory& memory) {
    return save
               ? Run({QStringLiteral("Сохранение словаря"),
                      QStringLiteral("SaveDialog1"),
                      true,
                      {QStringLiteral("Файлы словарей (*.tvg)"), QStringLiteral("Все файлы (*)")}},
                     memory)
               : Run({QStringLiteral("Открытие словаря"),
                      QStringLiteral("OpenDialog1"),
                      false,
                      {QStringLiteral("Словари Тивонга (*.tvg)"), QStringLiteral("Все файлы (*)")}},
                     memory);
}

std::optional<QString> FileDialogs::ChooseSaveFile(const QString& openFile) {
    save_.lastPath = Proposed(openFile, QStringLiteral("slovar.tvg"));
    return Run(true, save_);
}

std::optional<QString> FileDialogs::ChooseImportFile() {
    return Run({QStringLiteral("Импорт слов"),
                QStringLiteral("ImportDialog1"),
                false,
                {QStringLiteral("Текстовые файлы (*.txt *.csv)"),
                 QStringLiteral("Словари Тивонга (*.tvg)"), QStringLiteral("Все файлы (*)")}},
               import_);
}

std::optional<std::pair<QString, TextEncoding>> FileDialogs::ChooseExportFile(
    const QString& openFile) {
    const QString windows = QStringLiteral("Текст в Windows-1251 (*.txt)");
    export_.lastPath = Proposed(openFile, QStringLiteral("slovar.txt"), QStringLiteral(".txt"));
    // Every page, every entry: what the find bar shows makes no difference.
    const std::optional<QString> path = Run({QStringLiteral("Экспорт всего словаря"),
                                             QStringLiteral("ExportDialog1"),
                                             true,
                                             {QStringLiteral("Текст в UTF-8 (*.txt)"), windows},
                                             QStringLiteral("&Экспортировать все слова")},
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
    // Save asks about an existing file itself; the dialog adds no extension to a typed name.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The desktop's own dialog where it has one (through the platform theme or the portal),
    // else Qt's: what follows holds in both.
    dialog.setNameFilters(filters);
    if (!kind.acceptLabel.isEmpty()) {
        dialog.setLabelText(QFileDialog::Accept, kind.acceptLabel);
    }
    dialog.selectNameFilter(memory.filter.isEmpty() ? filters.first() : memory.filter);
    if (!memory.lastPath.isEmpty()) {
        // Whole, so that a desktop dialog given a bare name still finds its folder.
        dialog.selectFile(QDir::current().absoluteFilePath(memory.lastPath));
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
