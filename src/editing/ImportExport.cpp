/*
 * Brings words from a file into the dictionary and writes the dictionary out as text. An import is
 * first read whole into separate page lists, so a stopped or failed one leaves the dictionary
 * untouched; then it is compared with the existing entries and recorded as a single step that undo
 * takes back at once. The counts that describe the old content have to be taken before that step
 * runs, and the count of hidden rows after it. Export only reads the dictionary and touches
 * neither the history nor the path.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <QFileInfo>
#include <QStringList>

#include "DictionaryCommands.h"
#include "DictionaryFile.h"
#include "HistorySteps.h"
#include "Import.h"
#include "PackedWordTable.h"

QString DictionaryCommands::ImportStepName() {
    return QStringLiteral("импорт слов");
}

QString DictionaryCommands::ImportedNote(std::int64_t added, std::int64_t refused,
                                         std::int64_t outOfSight) {
    QString note = QStringLiteral("Добавлено: ") + QString::number(added) +
                   QStringLiteral(", пропущено: ") + QString::number(refused);
    if (outOfSight > 0) {
        note += QStringLiteral("; не видно из-за поиска: ") + QString::number(outOfSight);
    }
    return note;
}

void DictionaryCommands::Import1Click() {
    if (const std::optional<QString> path = window_.ChooseImportFile()) {
        ImportFile(*path);
    }
    RefreshCommands();
}

// Doesn't call RefreshCommands itself; Import1Click does so after it returns.
void DictionaryCommands::ImportFile(const QString& path) {
    ImportControl control;
    control.cancelled = [this] { return window_.ProgressStopped(); };
    control.progress = [this](double fraction) { window_.ShowProgress(fraction); };
    FileImport imported = ImportDictionaryFile(path, control);
    // Ends the progress display ahead of the returns below, so it is closed for a stopped or
    // failed import too, and before a message box opens.
    window_.EndProgress();
    if (imported.cancelled) {
        return;  // stopped: nothing imported
    }
    if (!imported.failure.isEmpty()) {
        window_.ShowInfo(imported.failure);
        return;
    }
    // How many of the words were on their pages already: they are added all the same.
    std::int64_t added = 0;
    std::int64_t repeated = 0;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        const WordList& entries = imported.pages[static_cast<std::size_t>(page)];
        added += entries.Count();
        if (entries.Count() == 0 || dictionary_.Count(page) == 0) {
            continue;
        }
        // Used as a set: the stored 1 is never read, only whether Find gets a hit. A word that
        // PackWord gives no value for is left out here and not counted below.
        PackedWordTable<std::uint8_t> words;
        words.Reserve(static_cast<std::size_t>(dictionary_.Count(page)));
        dictionary_.List(page).ForEach([&words](int, std::string_view entry) {
            if (const std::optional<PackedWord> word = PackWord(SplitEntry(entry).word)) {
                words.Insert(*word, 1);
            }
        });
        // Compares words without their hints, and only with the entries the page had before. A
        // word on the page once and in the import three times adds 3; a new word imported twice
        // adds 0.
        entries.ForEach([&](int, std::string_view entry) {
            const std::optional<PackedWord> word = PackWord(SplitEntry(entry).word);
            repeated += word && words.Find(*word) ? 1 : 0;
        });
    }
    const QString name = QFileInfo(path).fileName();
    QStringList refused;
    for (const TextLineProblem& problem : imported.refused) {
        refused << TextLineMessageRu(name, problem);
    }
    for (const LineReport& report : imported.malformed) {
        refused << LineReportMessageRu(name, report);
    }
    // Where each page's new entries start: the find bar may leave some of them out of sight.
    std::array<int, kPageCount> firstAdded{};
    for (PageIndex page = 0; page < kPageCount; ++page) {
        // Must be read before Record appends the entries: on a page of 40 entries the first new
        // row is 40, which is the old count.
        firstAdded[static_cast<std::size_t>(page)] = dictionary_.Count(page);
    }
    // With nothing to add no step is pushed, so undo gets no empty entry and a saved dictionary
    // stays unmodified. The lists are moved into the step, so `imported.pages` must not be used
    // after this.
    if (added > 0) {
        Record(new ImportStep(dictionary_,
                              std::make_shared<const ImportedEntries>(std::move(imported.pages))));
    }
    std::int64_t outOfSight = 0;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        outOfSight += window_.RowsOutOfSight(page, firstAdded[static_cast<std::size_t>(page)]);
    }
    window_.ShowStatus(ImportedNote(added, refused.size(), outOfSight));
    // The status line shows the result in any case; the box opens only when lines were refused or
    // words were already there.
    if (!refused.isEmpty() || repeated > 0) {
        // One message, whatever the number of lines refused.
        constexpr qsizetype kNamed = 10;
        QString text = ImportedNote(added, refused.size()) + u'.';
        if (!refused.isEmpty()) {
            text += QStringLiteral("\n\nПропущенные строки:\n") +
                    QStringList(refused.mid(0, kNamed)).join(u'\n');
            // With 13 refused lines, ten are listed and the remainder is given as 3.
            if (refused.size() > kNamed) {
                text += QStringLiteral("\nи ещё ") + QString::number(refused.size() - kNamed);
            }
        }
        if (repeated > 0) {
            text += QStringLiteral("\n\nУже были в словаре: ") + QString::number(repeated) +
                    QStringLiteral(" из добавленных слов.");
        }
        window_.ShowInfo(text);
    }
}

void DictionaryCommands::Export1Click() {
    if (const auto chosen = window_.ChooseExportFile()) {
        const auto& [path, encoding] = *chosen;
        // The question comes only for an existing file, and anything but Yes, a closed box
        // included, leaves that file as it is.
        if (!window_.FileExists(path) || window_.AskYesNo(OverwriteQuestion()) == Answer::Yes) {
            const QString failure = ExportDictionaryText(path, dictionary_, encoding);
            if (!failure.isEmpty()) {
                window_.ShowInfo(failure);
            }
        }
    }
    RefreshCommands();
}
