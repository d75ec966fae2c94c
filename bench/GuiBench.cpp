// The program's own work with a large dictionary, on the offscreen platform: opening a file of a
// million entries through the Open command until the list is painted, adding entries one by one
// as Add does, moving the selection and scrolling; and the memory that a million entries take.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchData.h"
#include "BenchMain.h"
#include "Unit1.h"
#include "WordListView.h"

namespace {

// The main window with its dialogs answered by the benchmark: the open dialog chooses `openPath`,
// the word dialog returns a fixed word for the current page.
class BenchWindow : public TForm1 {
public:
    QString openPath;

    std::optional<QString> ChooseOpenFile() override { return openPath; }
    bool RunWordDialog(WordFields& fields) override {
        fields.word = std::string(static_cast<std::size_t>(fields.requiredLength), '\xC0');
        fields.hint = "hint, of a new word; typed";
        return true;
    }
    Answer AskYesNo(const QString&) override { return Answer::No; }
    void ShowInfo(const QString&) override {}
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

void PaintCurrentList(BenchWindow& window) {
    QCoreApplication::processEvents();
    window.List(window.CurrentPageIndex())->viewport()->repaint();
}

// The first page holds `rows` entries, nothing else does.
void FillFirstPage(BenchWindow& window, std::int64_t rows) {
    window.Words().ClearAll();
    window.PageControl1->setCurrentIndex(0);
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
        window.Words().DictionaryChanged = false;
        window.Commands().New1Click();
        PaintCurrentList(window);
        state.ResumeTiming();
        window.Commands().Open1Click();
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
            window.Add1->trigger();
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

class SummaryReporter : public MedianReporter {
    void Summary() override {
        std::printf("  open 1,000,000 entries until painted: %.3f s\n",
                    Median("BM_OpenMillionUntilPainted") / 1e3);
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

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc == 4 && QByteArrayView(argv[1]) == "--peak") {
        // A child of the memory measurement: the program, empty or with the file opened.
        BenchWindow window;
        window.show();
        QCoreApplication::processEvents();
        if (QByteArrayView(argv[2]) == "open") {
            window.openPath = QString::fromLocal8Bit(argv[3]);
            window.Commands().Open1Click();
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
    SummaryReporter reporter;
    RunBenchmarks(args, reporter);
    if (!memory) {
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
