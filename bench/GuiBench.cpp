// The program's own work with a large dictionary, on the offscreen platform: opening a file of a
// million entries through the Open command until the list is painted, adding entries one by one
// as Add does, moving the selection and scrolling, repainting a row with a 10 MB hint; the
// memory that a million entries take; and start-up until the first paint, against an empty
// QMainWindow.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "About.h"
#include "BenchData.h"
#include "BenchMain.h"
#include "Document.h"
#include "LazyIcon.h"
#include "MessageBoxes.h"
#include "ProgramFont.h"
#include "SpellingService.h"
#include "StartUp.h"
#include "TextLines.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WordListView.h"
#include "WorkJournal.h"

namespace {

// The document, made before the window that shows it.
struct DocumentHolder {
    Document document;
};

// The main window with its dialogs answered by the benchmark: the open dialog chooses `openPath`,
// the word dialog returns a fixed word for the current page.
class BenchWindow : private DocumentHolder, public TForm1 {
public:
    BenchWindow() : TForm1(document) {}

    QString openPath;
    QString importPath;
    QString exportPath;

    std::optional<QString> ChooseOpenFile() override { return openPath; }
    std::optional<QString> ChooseImportFile() override { return importPath; }
    std::optional<std::pair<QString, TextEncoding>> ChooseExportFile() override {
        return std::pair(exportPath, TextEncoding::Utf8);
    }
    bool RunWordDialog(WordFields& fields) override {
        if (keepFields) {
            keptFields = fields;
            return false;
        }
        fields.word = std::string(static_cast<std::size_t>(fields.requiredLength), '\xC0');
        fields.hint = "hint, of a new word; typed";
        if (nextHint) {
            fields.hint = std::move(*nextHint);  // as the dialog gives back what was typed
            nextHint.reset();
        }
        return true;
    }
    std::optional<std::string> nextHint;  // the hint the word dialog returns next, once
    bool keepFields = false;              // the word dialog keeps what it is given and is cancelled
    WordFields keptFields;
    Answer AskYesNo(const QString&) override { return answer; }
    Answer answer = Answer::No;
    void ShowInfo(const QString&) override {}

    Dictionary& Words() { return document.Words(); }
    const QString& FilePath() const { return document.Path(); }
    QUndoStack& History() { return document.History(); }
    // Runs a command as its menu item does.
    void Run(const char* action) { findChild<QAction*>(QString::fromLatin1(action))->trigger(); }
    WordListView* List(PageIndex page) {
        return findChild<WordListView*>(QStringLiteral("LMDListBox") + QString::number(page + 1));
    }
    QTabWidget* Pages() { return findChild<QTabWidget*>(QStringLiteral("PageControl1")); }
};

QTemporaryDir& Folder() {
    static QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/tvgbench-XXXXXX"));
    return folder;
}

QString MillionFile() {
    static const QString path = [] {
        const QString file = Folder().filePath(QStringLiteral("million.tvg"));
        MakeDictionaryFile(file, 1000000);
        return file;
    }();
    return path;
}

BenchWindow& Window() {
    static BenchWindow* window = [] {
        auto* w = new BenchWindow;
        w->show();
        QCoreApplication::processEvents();
        return w;
    }();
    return *window;
}

// The entries of all six pages.
int TotalRows(const Dictionary& dictionary) {
    int rows = 0;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        rows += dictionary.Count(page);
    }
    return rows;
}

// The same entries on the same pages, in the same order.
bool SameEntries(const Dictionary& a, const Dictionary& b) {
    for (PageIndex page = 0; page < kPageCount; ++page) {
        if (a.Count(page) != b.Count(page)) {
            return false;
        }
        for (int row = 0; row < a.Count(page); ++row) {
            if (a.Get(page, row) != b.Get(page, row)) {
                return false;
            }
        }
    }
    return true;
}

void PaintCurrentList(BenchWindow& window) {
    QCoreApplication::processEvents();
    window.List(window.CurrentPageIndex())->viewport()->repaint();
}

// A new empty dictionary with nothing unsaved, painted: New, which also waits for a record still
// being written on the journal's thread and lets the journal go.
void StartAfresh(BenchWindow& window) {
    window.History().setClean();
    window.Run("New1");
    PaintCurrentList(window);
}

// The first page holds `rows` entries, nothing else does.
void FillFirstPage(BenchWindow& window, std::int64_t rows) {
    window.Words().ClearAll();
    window.Pages()->setCurrentIndex(0);
    WordList entries;
    const std::string entry = std::string(13, '\xC1') + ";a hint, with; signs";
    entries.Reserve(static_cast<std::size_t>(rows), static_cast<std::size_t>(rows) * 40);
    for (std::int64_t i = 0; i < rows; ++i) {
        entries.Append(entry);
    }
    window.Words().List(0).AppendAll(std::move(entries));
    PaintCurrentList(window);
}

void BM_OpenMillionUntilPainted(benchmark::State& state) {
    BenchWindow& window = Window();
    window.openPath = MillionFile();
    for (auto _ : state) {
        state.PauseTiming();
        window.History().setClean();
        window.Run("New1");
        PaintCurrentList(window);
        state.ResumeTiming();
        window.Run("Open1");
        PaintCurrentList(window);
    }
    state.counters["rows"] = window.Words().Count(0);
}

void BM_Add10000OneByOne(benchmark::State& state) {
    BenchWindow& window = Window();
    for (auto _ : state) {
        state.PauseTiming();
        FillFirstPage(window, state.range(0));
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i) {
            window.Run("Add1");
            QCoreApplication::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_SelectAndScroll(benchmark::State& state) {
    BenchWindow& window = Window();
    FillFirstPage(window, state.range(0));
    WordListView* list = window.List(0);
    const int rows = list->model()->rowCount();
    int step = 0;
    for (auto _ : state) {
        list->selectRow(rows - 1 - (step++ % rows));
        list->scrollToBottom();
        list->viewport()->repaint();
        list->selectRow(step % rows);
        list->scrollToTop();
        list->viewport()->repaint();
    }
}

// Repaints the first page's list, whose only row has a hint of `state.range(0)` bytes.
void BM_RepaintRowWithHintOf(benchmark::State& state) {
    BenchWindow& window = Window();
    window.Words().ClearAll();
    window.Pages()->setCurrentIndex(0);
    window.Words().Append(0, std::string(13, '\xC1') + ";" +
                                 std::string(static_cast<std::size_t>(state.range(0)), '\xE0'));
    WordListView* list = window.List(0);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        list->viewport()->repaint();
    }
    window.Words().ClearAll();
}

// The journal files in a folder.
int JournalsIn(const QString& folder) {
    return static_cast<int>(
        QDir(folder).entryList({QStringLiteral("journal-*")}, QDir::Files).size());
}

// A window like Window() whose journal is refused (its folder may be written by others), so
// that a command writes no record: the same commands without the journal.
BenchWindow& UnjournaledWindow() {
    static BenchWindow* window = [] {
        const QString home = Folder().filePath(QStringLiteral("untrusted-state"));
        const QString folder = home + QStringLiteral("/tvgedit");
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        const QByteArray kept = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(home));
        auto* w = new BenchWindow;
        qputenv("XDG_STATE_HOME", kept);
        w->show();
        QCoreApplication::processEvents();
        return w;
    }();
    return *window;
}

// Deletes row 0 of a first page of `state.range(0)` rows through the Delete command, answered
// Yes, until the list is painted again, with the journal (range(1) 1) or without it (0: its
// folder refused, no record written); the row is put back between the runs. The difference is
// what the record costs the command.
void BM_DeleteFirstRow(benchmark::State& state) {
    const bool journaled = state.range(1) == 1;
    BenchWindow& window = journaled ? Window() : UnjournaledWindow();
    const QString journals = journaled
                                 ? QFile::decodeName(JournalFolder())
                                 : Folder().filePath(QStringLiteral("untrusted-state/tvgedit"));
    StartAfresh(window);
    FillFirstPage(window, state.range(0));
    window.answer = Answer::Yes;
    WordListView* list = window.List(0);
    const std::string entry(window.Words().Get(0, 0));
    for (auto _ : state) {
        state.PauseTiming();
        list->selectRow(0);
        PaintCurrentList(window);
        state.ResumeTiming();
        window.Run("Del1");
        PaintCurrentList(window);
        state.PauseTiming();
        window.Words().List(0).Insert(0, entry);
        state.ResumeTiming();
    }
    state.counters["journals"] = JournalsIn(journals);
    if ((JournalsIn(journals) > 0) != journaled) {
        state.SkipWithError(journaled ? "no journal written" : "a journal written");
    }
    window.answer = Answer::No;
    StartAfresh(window);
}

// One command's record in the journal, written and synced, as the Delete of row 0 of a list of
// 10,000,000 entries writes it after the list has changed, with those entries in the window:
// its cost is the record's alone.
void BM_JournalRecord(benchmark::State& state) {
    BenchWindow& window = Window();
    StartAfresh(window);
    FillFirstPage(window, 10000000);
    WorkJournal journal(QFile::encodeName(Folder().filePath(QStringLiteral("journal"))), {});
    journal.NewBase(QString());
    JournalStep step;
    step.kind = JournalStep::Kind::Delete;
    step.before = std::string(13, '\xC1') + ";a hint, with; signs";
    std::uint64_t id = 0;
    for (auto _ : state) {
        journal.Done(++id, step);
    }
    journal.Close();
    StartAfresh(window);
}

// A text of a million lines "WORD,hint" in UTF-8, as tvgtool dump writes a generated dictionary.
QString MillionText() {
    static const QString path = [] {
        const QString file = Folder().filePath(QStringLiteral("million.txt"));
        Dictionary generated;
        MakeDictionary(generated, 1000000);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            std::abort();
        }
        const std::string text = ExportText(generated, TextEncoding::Utf8);
        out.write(text.data(), static_cast<qint64>(text.size()));
        return file;
    }();
    return path;
}

// tvgtool in a process of its own, as the import and export's floors: pack of the million lines
// (range 0), dump of the dictionary they make (1).
void BM_ToolMillion(benchmark::State& state) {
    const QString tool = QString::fromLocal8Bit(qgetenv("TVGTOOL"));
    if (tool.isEmpty()) {
        state.SkipWithError("TVGTOOL names no tvgtool");
        return;
    }
    const QString packed = Folder().filePath(QStringLiteral("packed.tvg"));
    const QStringList arguments =
        state.range(0) == 0
            ? QStringList{QStringLiteral("pack"), MillionText(), QStringLiteral("-o"), packed,
                          QStringLiteral("--force")}
            : QStringList{QStringLiteral("dump"), MillionFile(), QStringLiteral("-o"),
                          Folder().filePath(QStringLiteral("dumped.txt")),
                          QStringLiteral("--force")};
    for (auto _ : state) {
        QProcess process;
        process.start(tool, arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("tvgtool failed");
            return;
        }
    }
}

// «Импорт…» of the million lines into an empty dictionary until painted (range 0); its undo at
// once (1: the undo waits for the import's record, still being written on the journal's thread);
// «Экспорт…» of the million entries (2); the import and then one Add until painted (3: the Add
// waits for the import's record, so that what the user waits for is counted once); the undo
// with the import's record on disk (4: an Add and its undo in between, not timed).
void BM_ImportExportMillion(benchmark::State& state) {
    BenchWindow& window = Window();
    window.importPath = MillionText();
    window.exportPath = Folder().filePath(QStringLiteral("exported.txt"));
    window.answer = Answer::Yes;  // the export replaces its file
    const std::int64_t kind = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        StartAfresh(window);
        if (kind == 2) {
            window.openPath = MillionFile();
            window.Run("Open1");
            PaintCurrentList(window);
            state.ResumeTiming();
            window.Run("Export1");
            continue;
        }
        if (kind == 1 || kind == 4) {
            window.Run("Import1");
            PaintCurrentList(window);
            if (kind == 4) {
                window.Run("Add1");
                window.Run("Undo1");
                PaintCurrentList(window);
            }
            state.ResumeTiming();
            window.Run("Undo1");
            PaintCurrentList(window);
            continue;
        }
        state.ResumeTiming();
        window.Run("Import1");
        PaintCurrentList(window);
        if (kind == 3) {
            window.Run("Add1");
            PaintCurrentList(window);
        }
    }
    state.counters["rows"] = TotalRows(window.Words());
    window.answer = Answer::No;
    StartAfresh(window);
}

// Resident memory of this process now, in kB, with its peak (VmHWM) brought down to it.
long ResetPeakRss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        return -1;
    }
    clear.close();
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

long PeakRss();

// A Change through its command of row 0 of a first page of 1,000 rows to a hint of
// `state.range(0)` bytes, the word dialog's hint already made: the time the window's thread is
// held, from the command until the list is painted (a record of 1 MiB or more goes on the
// journal's thread). Counters: next_ms, how long the next command (an Undo) takes, waiting for
// the record; peak_kb, the peak of memory above what the process held before the command, the
// record written (peak_hints: the same in hints).
void BM_ChangeHintOf(benchmark::State& state) {
    BenchWindow& window = Window();
    const auto bytes = static_cast<std::size_t>(state.range(0));
    double nextMs = 0;
    double peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StartAfresh(window);
        FillFirstPage(window, 1000);
        window.List(0)->selectRow(0);
        PaintCurrentList(window);
        window.nextHint = std::string(bytes, '\xE0');
        const long before = ResetPeakRss();
        state.ResumeTiming();
        window.Run("Change1");
        PaintCurrentList(window);
        state.PauseTiming();
        if (window.Words().Get(0, 0).size() != 14 + bytes) {
            state.SkipWithError("the entry was not changed");
            break;
        }
        QElapsedTimer next;
        next.start();
        window.Run("Undo1");
        PaintCurrentList(window);
        nextMs += static_cast<double>(next.nsecsElapsed()) / 1e6;
        peakKb += static_cast<double>(PeakRss() - before);
        state.ResumeTiming();
    }
    state.counters["next_ms"] = benchmark::Counter(nextMs, benchmark::Counter::kAvgIterations);
    state.counters["peak_kb"] = benchmark::Counter(peakKb, benchmark::Counter::kAvgIterations);
    state.counters["peak_hints"] = benchmark::Counter(peakKb * 1024.0 / static_cast<double>(bytes),
                                                      benchmark::Counter::kAvgIterations);
    StartAfresh(window);
}

// A child: an editor that opens `base`, imports `text` onto it and is gone without a normal
// end, its journal left in `stateHome`: the import's record on disk (an Add and its undo after
// it wait for it), the editor's lock let go with the process.
int LeaveImportJournal(int argc, char** argv, const QByteArray& stateHome, const QString& base,
                       const QString& text) {
    qputenv("XDG_STATE_HOME", stateHome);
    QApplication application(argc, argv);
    BenchWindow window;
    window.show();
    QCoreApplication::processEvents();
    window.openPath = base;
    window.Run("Open1");
    window.importPath = text;
    window.Run("Import1");
    window.Run("Add1");
    window.Run("Undo1");
    std::printf("left %d\n", TotalRows(window.Words()));
    std::fflush(stdout);
    std::_Exit(0);
}

// The bytes of the journal an editor left, gone after importing the million lines onto an empty
// dictionary's file (made once, by a child), and that file: a recovery of it brings back what
// MillionFile() holds.
struct LostImport {
    QString base;
    QByteArray journal;
};
const LostImport& LostImportJournal() {
    static const LostImport lost = [] {
        LostImport made;
        made.base = Folder().filePath(QStringLiteral("recovery-base.tvg"));
        const Dictionary empty;
        if (!WriteDictionaryFile(made.base, empty, [](const QString&) {})) {
            std::abort();
        }
        const QString home = Folder().filePath(QStringLiteral("lost-state"));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--leave-import"), home, made.base, MillionText()});
        child.waitForFinished(-1);
        const QDir folder(home + QStringLiteral("/tvgedit"));
        const QStringList left = folder.entryList({QStringLiteral("journal-*")}, QDir::Files);
        if (left.size() != 1) {
            std::fprintf(stderr, "the child left %d journals\n", static_cast<int>(left.size()));
            std::abort();
        }
        QFile journal(folder.filePath(left.first()));
        if (!journal.open(QIODevice::ReadOnly)) {
            std::abort();
        }
        made.journal = journal.readAll();
        journal.remove();
        return made;
    }();
    return lost;
}

// Puts a copy of the lost journal in the journals' folder, as a journal of another name that
// no editor holds.
void PutLostJournal(const QByteArray& bytes) {
    static std::uint64_t number = 0xbe0c000000000000ULL;
    const QByteArray folder = JournalFolder();
    QDir().mkpath(QFile::decodeName(folder));
    QFile file(QFile::decodeName(folder) + QStringLiteral("/journal-") +
               QString::number(++number, 16));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        std::abort();
    }
}

// The window's recovery of the lost import (a million entries in one record, onto an empty
// dictionary's file), answered Yes, until painted (range 0), and then one Add until painted (1:
// the Add waits for the recovery's group, written on the journal's thread). Against opening the
// file it gives (BM_OpenMillionUntilPainted).
void BM_RecoverMillion(benchmark::State& state) {
    const LostImport& lost = LostImportJournal();
    BenchWindow& window = Window();
    bool checked = false;
    for (auto _ : state) {
        state.PauseTiming();
        StartAfresh(window);
        PutLostJournal(lost.journal);
        window.answer = Answer::Yes;
        state.ResumeTiming();
        window.RecoverLostWork();
        PaintCurrentList(window);
        if (state.range(0) == 1) {
            window.Run("Add1");
            PaintCurrentList(window);
        }
        state.PauseTiming();
        window.answer = Answer::No;
        if (!checked) {
            Dictionary expected;
            ReadDictionaryFile(MillionFile(), expected, [](const QString&) {});
            if (state.range(0) == 1) {
                expected.Append(
                    window.CurrentPageIndex(),
                    window.Words().Get(window.CurrentPageIndex(),
                                       window.Words().Count(window.CurrentPageIndex()) - 1));
            }
            if (!SameEntries(window.Words(), expected) || window.FilePath() != lost.base) {
                state.SkipWithError("the recovery brought back other entries");
                break;
            }
            checked = true;
        }
        state.ResumeTiming();
    }
    StartAfresh(window);
    state.counters["rows"] = 1000000;
    state.counters["journal_mb"] = static_cast<double>(lost.journal.size()) / 1e6;
    if (JournalsIn(QFile::decodeName(JournalFolder())) != 0) {
        state.SkipWithError("the lost journal was kept");
    }
}

// Takes back 10,000 Adds one by one through the Undo command, on a first page of
// `state.range(0)` rows, until the list is painted again.
void BM_Undo10000Adds(benchmark::State& state) {
    BenchWindow& window = Window();
    for (auto _ : state) {
        state.PauseTiming();
        FillFirstPage(window, state.range(0));
        window.History().clear();
        for (int i = 0; i < 10000; ++i) {
            window.Run("Add1");
        }
        PaintCurrentList(window);
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i) {
            window.Run("Undo1");
        }
        PaintCurrentList(window);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    window.History().clear();
    window.Words().ClearAll();
}

// The first page holds `rows` generated entries of 13-letter words (as a dictionary has them),
// nothing else does.
void FillFirstPageVaried(BenchWindow& window, std::int64_t rows) {
    window.Words().ClearAll();
    window.Pages()->setCurrentIndex(0);
    Dictionary generated;
    MakeDictionary(generated, rows * kPageCount);  // about a sixth land on the first page
    WordList entries;
    entries.AppendAll(std::move(generated.List(0)));
    window.Words().List(0).AppendAll(std::move(entries));
    PaintCurrentList(window);
}

// One keystroke in the find field over a page of a million entries, until the list is painted:
// the field holds the first `state.range(0)` letters of "котел" after it.
void BM_FindKeystroke(benchmark::State& state) {
    BenchWindow& window = Window();
    FillFirstPageVaried(window, 1000000);
    window.Run("Find1");
    auto* edit = window.findChild<QLineEdit*>(QStringLiteral("FindEdit1"));
    const QString text = QStringLiteral("котел").left(static_cast<qsizetype>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        edit->setText(text.left(text.size() - 1));
        PaintCurrentList(window);
        state.ResumeTiming();
        edit->setText(text);  // one more letter
        PaintCurrentList(window);
    }
    state.counters["rows"] = window.Words().Count(0);
    edit->clear();
    window.findChild<QWidget*>(QStringLiteral("FindBar1"))->hide();
    window.Words().ClearAll();
}

// «Повторы» switched on over a page of a million entries, until the list is painted.
void BM_RepeatsOn(benchmark::State& state) {
    BenchWindow& window = Window();
    FillFirstPageVaried(window, 1000000);
    window.Run("Find1");
    auto* repeats = window.findChild<QCheckBox*>(QStringLiteral("Repeats1"));
    for (auto _ : state) {
        state.PauseTiming();
        repeats->setChecked(false);
        PaintCurrentList(window);
        state.ResumeTiming();
        repeats->setChecked(true);
        PaintCurrentList(window);
    }
    state.counters["shown"] = window.List(0)->model()->rowCount();
    repeats->setChecked(false);
    window.findChild<QWidget*>(QStringLiteral("FindBar1"))->hide();
    window.Words().ClearAll();
}

// A click on a column's header over a page of a million entries until the list is painted
// sorted (column 0 the word, 1 the hint); two more clicks bring the file's order back between
// the runs.
void BM_SortMillion(benchmark::State& state) {
    BenchWindow& window = Window();
    FillFirstPageVaried(window, 1000000);
    QHeaderView* header = window.List(0)->horizontalHeader();
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        emit header->sectionClicked(column);
        PaintCurrentList(window);
        state.PauseTiming();
        emit header->sectionClicked(column);
        emit header->sectionClicked(column);
        PaintCurrentList(window);
        state.ResumeTiming();
    }
    window.Words().ClearAll();
}

// An Add (0), a Change (1) or a Delete (2) through its command on a page of a million entries
// that the find field filters (range(1) 0: the entries with "к") or a header click sorts by hint
// (1), until the list is painted; undone between the runs.
void BM_EditWhileShownSo(benchmark::State& state) {
    BenchWindow& window = Window();
    FillFirstPageVaried(window, 1000000);
    const bool sorted = state.range(1) == 1;
    auto* edit = window.findChild<QLineEdit*>(QStringLiteral("FindEdit1"));
    QHeaderView* header = window.List(0)->horizontalHeader();
    if (sorted) {
        emit header->sectionClicked(1);
    } else {
        window.Run("Find1");
        edit->setText(QStringLiteral("к"));
    }
    PaintCurrentList(window);
    window.History().clear();
    window.answer = Answer::Yes;
    WordListView* list = window.List(0);
    const char* command = state.range(0) == 0 ? "Add1" : state.range(0) == 1 ? "Change1" : "Del1";
    for (auto _ : state) {
        state.PauseTiming();
        list->selectRow(list->model()->rowCount() / 2);
        PaintCurrentList(window);
        state.ResumeTiming();
        window.Run(command);
        PaintCurrentList(window);
        state.PauseTiming();
        window.Run("Undo1");
        state.ResumeTiming();
    }
    state.counters["shown"] = list->model()->rowCount();
    window.answer = Answer::No;
    if (sorted) {
        emit header->sectionClicked(1);
        emit header->sectionClicked(1);
    } else {
        edit->clear();
        window.findChild<QWidget*>(QStringLiteral("FindBar1"))->hide();
    }
    window.History().clear();
    window.Words().ClearAll();
}

// What the word dialog does at the keystroke that completes a word, on a page of a million
// entries: count the page's entries that hold it (with the count prepared).
void BM_RepeatNoteOfAWholeWord(benchmark::State& state) {
    BenchWindow& window = Window();
    FillFirstPageVaried(window, 1000000);
    window.keepFields = true;
    window.Run("Add1");
    window.keepFields = false;
    const std::function<int(std::string_view)> repeats = window.keptFields.repeats;
    // Prepared as the dialog prepares it once it shows; that pass is timed apart.
    QElapsedTimer preparing;
    preparing.start();
    window.keptFields.prepareRepeats();
    state.counters["prepare_ms"] = static_cast<double>(preparing.nsecsElapsed()) / 1e6;
    const std::string word(window.Words().Get(0, 500000).substr(0, 13));
    int found = 0;
    for (auto _ : state) {
        found = repeats(word);
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found;
    window.Words().ClearAll();
}

// Its floor: a memchr-style scan of the same entries for one byte.
void BM_FindFloor(benchmark::State& state) {
    BenchWindow& window = Window();
    FillFirstPageVaried(window, 1000000);
    const WordList& list = window.Words().List(0);
    for (auto _ : state) {
        std::size_t found = 0;
        for (int row = 0; row < list.Count(); ++row) {
            const std::string_view entry = list.Get(row);
            found += std::memchr(entry.data(), '\xEA', entry.size()) != nullptr ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    window.Words().ClearAll();
}

// Peak resident memory of this process, in kB.
long PeakRss() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Runs this program in one of its memory modes; its peak in kB.
long ChildPeak(const QString& mode, const QString& file) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), mode, file});
    child.waitForFinished(300000);
    return child.readAllStandardOutput().trimmed().toLong();
}

// What a start-up shows: the program as main() builds it; an empty QMainWindow with the same
// flags; the same with one line of text in it, which loads the font database as any window
// with text must.
enum class Startup { Program, Empty, Text };

// Shows what `kind` says and says so on standard output at its first paint.
int StartupUntilPainted(int argc, char** argv, Startup kind) {
    if (kind == Startup::Program) {
        // As main() does: the command line read first (here a plain start).
        char* plain[] = {argv[0], nullptr};
        if (AnswerCommandLine(1, plain)) {
            return 1;
        }
    }
    QApplication application(argc, argv);
    if (kind == Startup::Program) {
        QApplication::setStyle(new LazyIconStyle);
        QGuiApplication::setDesktopFileName(QStringLiteral("net.tivonga.tvgedit"));
        QApplication::setWindowIcon(ProgramIcon());
        InstallRussian();
    }
    QApplication::setFont(ProgramFont());
    Document document;
    std::unique_ptr<QMainWindow> main;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TAboutForm> about;
    std::unique_ptr<SpellingService> spelling;
    if (kind == Startup::Program) {
        // As main() does: the dictionary of the spelling check loads on its own thread.
        spelling = std::make_unique<SpellingService>(SpellingSearchPath());
        auto form1 = std::make_unique<TForm1>(document, spelling.get());
        form2 = std::make_unique<TForm2>(&ShowInfoBox, form1.get());
        form2->SetSpelling(spelling.get());
        about = std::make_unique<TAboutForm>(form1.get());
        form1->SetDialogs(form2.get(), about.get());
        main = std::move(form1);
    } else {
        main = std::make_unique<QMainWindow>(
            nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint);
        if (kind == Startup::Text) {
            main->setCentralWidget(new QLabel(QStringLiteral("Тивонга")));
        }
    }
    struct FirstPaint : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override {
            painted = painted || event->type() == QEvent::Paint;
            return false;
        }
    } firstPaint;
    main->installEventFilter(&firstPaint);
    main->show();
    while (!firstPaint.painted) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("painted\n");
    std::fflush(stdout);
    return 0;
}

// Milliseconds from starting a fresh process until it reports its first paint: medians over
// `runs` of each kind, the kinds alternated. The platform is the environment's (offscreen
// unless QT_QPA_PLATFORM says otherwise).
std::map<QString, double> StartupMedians(int runs) {
    const QStringList kinds = {QStringLiteral("program"), QStringLiteral("empty"),
                               QStringLiteral("text")};
    std::map<QString, std::vector<double>> times;
    for (int i = 0; i < runs; ++i) {
        for (const QString& kind : kinds) {
            QProcess child;
            QElapsedTimer clock;
            clock.start();
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--startup"), kind});
            while (!child.canReadLine() && child.waitForReadyRead(60000)) {
            }
            times[kind].push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            child.waitForFinished(60000);
        }
    }
    std::map<QString, double> medians;
    for (auto& [kind, values] : times) {
        std::sort(values.begin(), values.end());
        medians[kind] = values[values.size() / 2];
    }
    return medians;
}

// A child that opens `file` as the program does, from its start until the list is painted.
int OpenUntilPainted(int argc, char** argv, const QString& file) {
    QApplication application(argc, argv);
    QApplication::setFont(ProgramFont());
    BenchWindow window;
    window.show();
    QCoreApplication::processEvents();
    window.openPath = file;
    window.Run("Open1");
    PaintCurrentList(window);
    std::printf("painted %d\n", window.Words().Count(0));
    std::fflush(stdout);
    std::_Exit(0);  // what happens after the paint is not measured
}

// The in-memory floor in a child of its own: the whole file read into memory allocated for
// it, and XOR-ed.
int ReadFloorInMemory(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_RDONLY);
    struct stat info {};
    ::fstat(fd, &info);
    const auto size = static_cast<std::size_t>(info.st_size);
    std::unique_ptr<char[]> bytes(new char[size]);
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::read(fd, bytes.get() + got, std::min(kPiece, size - got));
        if (n <= 0) {
            break;
        }
        ScrambleText(bytes.get() + got, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    std::printf("read %zu\n", size);
    std::fflush(stdout);
    std::_Exit(0);
}

// Seconds from starting this program with `args` until it prints its line: the median of
// `runs`, each kind in turn.
std::vector<double> FreshRuns(const std::vector<QStringList>& kinds, int runs) {
    std::vector<std::vector<double>> times(kinds.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            QProcess child;
            QElapsedTimer clock;
            clock.start();
            child.start(QCoreApplication::applicationFilePath(), kinds[k]);
            while (!child.canReadLine() && child.waitForReadyRead(600000)) {
            }
            times[k].push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
            child.waitForFinished(600000);
        }
    }
    std::vector<double> medians;
    for (auto& values : times) {
        std::sort(values.begin(), values.end());
        medians.push_back(values[values.size() / 2]);
    }
    return medians;
}

// The idle program's wake-ups a second: context switches of all its threads over ten seconds
// of waiting for input, the first second after its start left out.
double IdleWakeUpsPerSecond() {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--idle")});
    child.waitForReadyRead(60000);
    QThread::sleep(1);
    const auto switches = [&child] {
        long total = 0;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(child.processId());
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks + u'/' + task + QStringLiteral("/status"));
            if (!status.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:") ||
                    line.startsWith("nonvoluntary_ctxt_switches:")) {
                    total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
                }
            }
        }
        return total;
    };
    const long before = switches();
    QThread::sleep(10);
    const long after = switches();
    child.kill();
    child.waitForFinished();
    return static_cast<double>(after - before) / 10.0;
}

class SummaryReporter : public MedianReporter {
    void Summary() override {
        // Sixty letters fill the hint column; twenty fill a third of it.
        std::printf(
            "  repaint a row with a 10 MB hint against one that fills the column: %.2fx, "
            "against a 20-byte one: %.2fx\n",
            Median("BM_RepaintRowWithHintOf/10000000") / Median("BM_RepaintRowWithHintOf/60"),
            Median("BM_RepaintRowWithHintOf/10000000") / Median("BM_RepaintRowWithHintOf/20"));
        std::printf("  open 1,000,000 entries until painted, in a warm process: %.3f s\n",
                    Median("BM_OpenMillionUntilPainted") / 1e3);
        std::printf(
            "  a keystroke in the find field at ~1,000,000 rows: first letter %.1f ms (%.2fx a "
            "memchr scan, %.1f ms), third letter %.1f ms (%.2fx)\n",
            Median("BM_FindKeystroke/1"), Median("BM_FindKeystroke/1") / Median("BM_FindFloor"),
            Median("BM_FindFloor"), Median("BM_FindKeystroke/3"),
            Median("BM_FindKeystroke/3") / Median("BM_FindFloor"));
        std::printf(
            "  «Повторы» at ~1,000,000 rows: %.0f ms; the word dialog's repeat note: %.1f ms\n",
            Median("BM_RepeatsOn"), Median("BM_RepeatNoteOfAWholeWord"));
        if (qEnvironmentVariableIsEmpty("TVGTOOL")) {
            std::printf("  (TVGTOOL names no tvgtool: the import and export have no floor)\n");
        }
        std::printf(
            "  import of 1,000,000 lines until painted: %.0f ms, %.2fx tvgtool pack (%.0f ms); "
            "import then one Add until painted (the Add waiting for the import's record): %.0f "
            "ms, %.2fx\n",
            Median("BM_ImportExportMillion/0"),
            Median("BM_ImportExportMillion/0") / Median("BM_ToolMillion/0"),
            Median("BM_ToolMillion/0"), Median("BM_ImportExportMillion/3"),
            Median("BM_ImportExportMillion/3") / Median("BM_ToolMillion/0"));
        std::printf(
            "  its undo until painted: at once (waiting for the import's record) %.0f ms, with "
            "the record on disk %.0f ms; export %.0f ms, %.2fx tvgtool dump (%.0f ms)\n",
            Median("BM_ImportExportMillion/1"), Median("BM_ImportExportMillion/4"),
            Median("BM_ImportExportMillion/2"),
            Median("BM_ImportExportMillion/2") / Median("BM_ToolMillion/1"),
            Median("BM_ToolMillion/1"));
        std::printf(
            "  a command's record in the journal, 10,000,000 rows in the window: the Delete of "
            "row 0 with the journal %.0f us, without it %.0f us: the record %.0f us; a record "
            "alone (written and synced) %.0f us\n",
            Median("BM_DeleteFirstRow/10000000/1"), Median("BM_DeleteFirstRow/10000000/0"),
            Median("BM_DeleteFirstRow/10000000/1") - Median("BM_DeleteFirstRow/10000000/0"),
            Median("BM_JournalRecord"));
        std::printf(
            "  delete row 0 at 10,000,000 rows against 100 rows: %.2fx (%.0f us, %.0f us)\n",
            Median("BM_DeleteFirstRow/10000000/1") / Median("BM_DeleteFirstRow/100/1"),
            Median("BM_DeleteFirstRow/10000000/1"), Median("BM_DeleteFirstRow/100/1"));
        std::printf(
            "  a Change to a 100 MB hint: the window held %.1f ms (a 60-byte hint %.2f ms), the "
            "next command %.0f ms (%.2f ms); peak memory above the hint made %.2f hints (%.0f "
            "kB; a 60-byte hint %.0f kB)\n",
            Median("BM_ChangeHintOf/100000000"), Median("BM_ChangeHintOf/60"),
            Counter("BM_ChangeHintOf/100000000", "next_ms"),
            Counter("BM_ChangeHintOf/60", "next_ms"),
            Counter("BM_ChangeHintOf/100000000", "peak_hints"),
            Counter("BM_ChangeHintOf/100000000", "peak_kb"),
            Counter("BM_ChangeHintOf/60", "peak_kb"));
        std::printf(
            "  recovery of a lost import of 1,000,000 entries until painted: %.0f ms, %.2fx "
            "opening the file it gives (%.0f ms); then one Add until painted %.0f ms, %.2fx\n",
            Median("BM_RecoverMillion/0"),
            Median("BM_RecoverMillion/0") / Median("BM_OpenMillionUntilPainted"),
            Median("BM_OpenMillionUntilPainted"), Median("BM_RecoverMillion/1"),
            Median("BM_RecoverMillion/1") / Median("BM_OpenMillionUntilPainted"));
        std::printf("  undo 10,000 Adds one by one, at 1,000,000 rows against 100 rows: %.2fx\n",
                    Median("BM_Undo10000Adds/1000000") / Median("BM_Undo10000Adds/100"));
        std::printf("  add 10,000 one by one, at 1,000,000 rows against 10 rows: %.2fx\n",
                    Median("BM_Add10000OneByOne/1000000") / Median("BM_Add10000OneByOne/10"));
        // Ten rows fill half the list and never scroll, so less is drawn; a hundred fill it.
        std::printf(
            "  select and scroll, at 1,000,000 rows against 10 rows: %.2fx, "
            "against 100 rows: %.2fx\n",
            Median("BM_SelectAndScroll/1000000") / Median("BM_SelectAndScroll/10"),
            Median("BM_SelectAndScroll/1000000") / Median("BM_SelectAndScroll/100"));
    }
};

}  // namespace

BENCHMARK(BM_OpenMillionUntilPainted)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecoverMillion)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Add10000OneByOne)
    ->Arg(10)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SelectAndScroll)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Undo10000Adds)
    ->Arg(100)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_FindKeystroke)->Arg(1)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFloor)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatsOn)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortMillion)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditWhileShownSo)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatNoteOfAWholeWord)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteFirstRow)
    ->Args({100, 1})
    ->Args({10000000, 1})
    ->Args({10000000, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolMillion)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportExportMillion)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeHintOf)
    ->Arg(60)
    ->Arg(100000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_RepaintRowWithHintOf)->Arg(20)->Arg(60)->Arg(10000000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc == 5 && QByteArrayView(argv[1]) == "--leave-import") {
        return LeaveImportJournal(argc, argv, argv[2], QString::fromLocal8Bit(argv[3]),
                                  QString::fromLocal8Bit(argv[4]));
    }
    // The windows' journals and settings (recent files, the window's place) in the benchmark's
    // own folders, never the user's.
    const QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (argc == 3 && QByteArrayView(argv[1]) == "--open") {
        return OpenUntilPainted(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && QByteArrayView(argv[1]) == "--read-floor") {
        return ReadFloorInMemory(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 2 && QByteArrayView(argv[1]) == "--idle") {
        QApplication application(argc, argv);
        QApplication::setFont(ProgramFont());
        auto* spelling = new SpellingService(SpellingSearchPath());
        auto* document = new Document;
        auto* form1 = new TForm1(*document, spelling);
        auto* form2 = new TForm2(&ShowInfoBox, form1);
        form2->SetSpelling(spelling);
        auto* about = new TAboutForm(form1);
        form1->SetDialogs(form2, about);
        form1->show();
        QTimer::singleShot(0, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
        return QApplication::exec();
    }
    if (argc == 3 && QByteArrayView(argv[1]) == "--startup") {
        const QByteArrayView kind(argv[2]);
        return StartupUntilPainted(argc, argv,
                                   kind == "program" ? Startup::Program
                                   : kind == "text"  ? Startup::Text
                                                     : Startup::Empty);
    }
    QApplication application(argc, argv);
    if (argc == 4 && QByteArrayView(argv[1]) == "--peak") {
        // A child of the memory measurement: the program, empty or with the file opened.
        BenchWindow window;
        window.show();
        QCoreApplication::processEvents();
        if (QByteArrayView(argv[2]) == "open") {
            window.openPath = QString::fromLocal8Bit(argv[3]);
            window.Run("Open1");
            PaintCurrentList(window);
        }
        std::printf("%ld\n", PeakRss());
        return 0;
    }
    bool memory = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (QByteArrayView(argv[i]) == "--skip-memory") {
            memory = false;  // the benchmarks alone, for profiling
        } else {
            args.push_back(argv[i]);
        }
    }
    // Only one of the figures measured in fresh processes, for profiling.
    const bool startupOnly = argc == 2 && QByteArrayView(argv[1]) == "--startup-only";
    const bool openOnly = argc == 2 && QByteArrayView(argv[1]) == "--open-only";
    SummaryReporter reporter;
    if (!startupOnly && !openOnly) {
        RunBenchmarks(args, reporter);
    }
    if (!memory && qEnvironmentVariableIsSet("TVGBENCH_ONLY")) {
        return 0;  // for profiling: nothing measured in fresh processes
    }
    std::map<QString, double> startup = openOnly ? std::map<QString, double>{} : StartupMedians(21);
    const double program = startup[QStringLiteral("program")];
    if (!openOnly) {
        std::printf(
            "  start-up until the first paint, fresh processes: the program %.1f ms; an empty "
            "QMainWindow %.1f ms: %.2fx; one with a line of text %.1f ms: %.2fx\n",
            program, startup[QStringLiteral("empty")], program / startup[QStringLiteral("empty")],
            startup[QStringLiteral("text")], program / startup[QStringLiteral("text")]);
    }
    if (startupOnly) {
        return 0;
    }
    if (!openOnly) {
        std::printf("  wake-ups of the idle program: %.1f a second\n", IdleWakeUpsPerSecond());
    }
    {
        const QString big = Folder().filePath(QStringLiteral("ten-million.tvg"));
        MakeDictionaryFile(big, 10000000);
        const std::vector<double> open =
            FreshRuns({{QStringLiteral("--open"), big}, {QStringLiteral("--read-floor"), big}}, 5);
        std::printf(
            "  open 10,000,000 entries (%.0f MB) in a freshly started program until painted: "
            "%.2f s, %.2fx the in-memory floor (%.2f s)\n",
            static_cast<double>(QFileInfo(big).size()) / 1e6, open[0], open[0] / open[1], open[1]);
        const QString million = MillionFile();
        const std::vector<double> openMillion = FreshRuns(
            {{QStringLiteral("--open"), million}, {QStringLiteral("--read-floor"), million}}, 7);
        std::printf(
            "  open 1,000,000 entries in a freshly started program until painted: %.3f s, "
            "%.2fx the in-memory floor (%.3f s)\n",
            openMillion[0], openMillion[0] / openMillion[1], openMillion[1]);
        QFile::remove(big);
    }
    if (!memory || openOnly) {
        return 0;
    }

    const QString file = MillionFile();
    const long empty = ChildPeak(QStringLiteral("empty"), file);
    const long opened = ChildPeak(QStringLiteral("open"), file);
    const double fileKb = static_cast<double>(QFileInfo(file).size()) / 1024.0;
    std::printf(
        "  peak memory: empty %ld kB, with 1,000,000 entries %ld kB; the difference is "
        "%.2fx the file's %.0f kB\n",
        empty, opened, static_cast<double>(opened - empty) / fileKb, fileKb);
    return 0;
}
