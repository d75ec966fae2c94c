// The spelling check against its floor, Hunspell::spell called on the same words in a plain
// loop: «Незнакомые» on a page of a million words in the window (the whole time until the
// list is filtered, and the longest the window's thread went without handling its events),
// `tvgtool check --spelling` on a file of them as a whole process, and the word dialog's note
// at the keystroke that completes a word.
//
// The words are eleven letters long, in four mixes: 95% the dictionary's own entries (base
// forms, the kind of word a word game holds; drawn with repeats) and 5% typos of them; 95%
// word forms of any kind (inflected ones, which Hunspell takes five times longer to find),
// drawn with repeats, and 5% typos; every word form once with typos to fill, all distinct; and
// random letters. The word forms come from Hunspell's unmunch.
//
// Usage: spelling_bench TVGTOOL [--words N]

#include <hunspell.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "Cp1251.h"
#include "Cpus.h"
#include "Dictionary.h"
#include "DictionaryFile.h"
#include "Document.h"
#include "Speller.h"
#include "SpellingService.h"
#include "Unit1.h"
#include "Unit2.h"

namespace {

constexpr std::size_t kLength = 11;
constexpr PageIndex kPage = 1;  // the eleven-letter page

using Clock = std::chrono::steady_clock;

std::string Cp1251(const char* utf8) {
    std::string bytes;
    Utf8ToCp1251(utf8, bytes);
    return bytes;
}
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The forms of the Russian dictionary's words of kLength letters, upper case, Windows-1251,
// "Ё" as "Е", each once, in a fixed order.
std::vector<std::string> WordForms(const SpellingFiles& files) {
    QProcess unmunch;
    unmunch.start(QStringLiteral("unmunch"),
                  {QString::fromStdString(files.dic), QString::fromStdString(files.aff)});
    if (!unmunch.waitForFinished(120000) || unmunch.exitCode() != 0) {
        std::fprintf(stderr, "spelling_bench: unmunch (Debian's hunspell-tools) is needed\n");
        std::exit(2);
    }
    std::set<std::string> forms;
    for (const QByteArray& line : unmunch.readAllStandardOutput().split('\n')) {
        std::string bytes;
        if (!Utf8ToCp1251(line.trimmed().toStdString(), bytes) || bytes.size() != kLength) {
            continue;
        }
        bool letters = true;
        for (char& c : bytes) {
            const auto code = static_cast<unsigned char>(c);
            if (code == 0xB8 || code == 0xA8) {
                c = '\xC5';
            } else if (code >= 0xE0) {
                c = static_cast<char>(code - 0x20);
            } else {
                letters = letters && code >= 0xC0 && code <= 0xDF;
            }
        }
        if (letters) {
            forms.insert(bytes);
        }
    }
    return {forms.begin(), forms.end()};
}

// The dictionary's own entries of kLength lower-case letters, upper case.
std::vector<std::string> BaseForms(const SpellingFiles& files) {
    QFile dic(QString::fromStdString(files.dic));
    dic.open(QIODevice::ReadOnly);
    std::vector<std::string> words;
    for (const QByteArray& line : dic.readAll().split('\n')) {
        std::string bytes;
        if (!Utf8ToCp1251(line.left(line.indexOf('/')).trimmed().toStdString(), bytes) ||
            bytes.size() != kLength) {
            continue;
        }
        if (std::all_of(bytes.begin(), bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0xE0; })) {
            for (char& c : bytes) {
                c = static_cast<char>(c - 0x20);
            }
            words.push_back(bytes);
        }
    }
    return words;
}

std::string Typo(std::string word, std::mt19937& random) {
    word[random() % word.size()] = static_cast<char>(0xC0 + random() % 32);
    return word;
}

struct Mix {
    const char* name;
    std::vector<std::string> words;
};

std::vector<Mix> Mixes(const std::vector<std::string>& base, const std::vector<std::string>& forms,
                       std::size_t count) {
    std::mt19937 random(17);
    const auto drawn = [&](const char* name, const std::vector<std::string>& from) {
        Mix mix{name, {}};
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& word = from[random() % from.size()];
            mix.words.push_back(random() % 20 == 0 ? Typo(word, random) : word);
        }
        return mix;
    };
    Mix baseMix = drawn("base forms (95%, with repeats; 5% typos)", base);
    Mix formsMix = drawn("any word forms (95%, with repeats; 5% typos)", forms);
    Mix distinct{"all distinct (each word form once, typos to fill)", {}};
    std::unordered_set<std::string> seen;
    for (const std::string& form : forms) {
        if (distinct.words.size() < count / 2 && seen.insert(form).second) {
            distinct.words.push_back(form);
        }
    }
    while (distinct.words.size() < count) {
        std::string typo = Typo(forms[random() % forms.size()], random);
        if (seen.insert(typo).second) {
            distinct.words.push_back(std::move(typo));
        }
    }
    std::shuffle(distinct.words.begin(), distinct.words.end(), random);
    Mix none{"random letters", {}};
    for (std::size_t i = 0; i < count; ++i) {
        std::string word(kLength, '\0');
        for (char& c : word) {
            c = static_cast<char>(0xC0 + random() % 32);
        }
        none.words.push_back(std::move(word));
    }
    std::vector<Mix> mixes;
    mixes.push_back(std::move(baseMix));
    mixes.push_back(std::move(formsMix));
    mixes.push_back(std::move(distinct));
    mixes.push_back(std::move(none));
    return mixes;
}

// The floor: Hunspell::spell on each word, given in the dictionary's encoding (UTF-8), in a
// plain loop; seconds, and the number it does not know.
double PlainLoop(Hunspell& hunspell, const std::vector<std::string>& words, std::size_t& unknown) {
    std::vector<std::string> utf8;
    utf8.reserve(words.size());
    for (const std::string& word : words) {
        utf8.emplace_back();
        AppendCp1251AsUtf8(word, utf8.back());
    }
    const auto start = Clock::now();
    unknown = 0;
    for (const std::string& word : utf8) {
        unknown += hunspell.spell(word) ? 0 : 1;
    }
    return Seconds(start);
}

struct WindowRun {
    double seconds;
    double longestFrame;  // seconds the window's thread went without handling events
    int shown;
};

// «Незнакомые» switched on in the window over a page of `words`, until the list is filtered.
WindowRun UnknownInWindow(SpellingService& spelling, const std::vector<std::string>& words) {
    Document document;
    TForm1 window(document, &spelling);
    WordList entries;
    for (const std::string& word : words) {
        entries.Append(word + ";x");
    }
    document.Words().List(kPage).AppendAll(std::move(entries));
    window.show();
    window.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(kPage);
    window.findChild<QAction*>(QStringLiteral("Find1"))->trigger();
    QApplication::processEvents();
    auto* unknown = window.findChild<QCheckBox*>(QStringLiteral("Unknown1"));
    auto* progress = window.findChild<QProgressBar*>(QStringLiteral("SpellProgress1"));

    // A timer that fires as often as it can: the longest gap between its ticks is the longest
    // the window would not have painted or answered a key.
    double longest = 0;
    auto last = Clock::now();
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, Seconds(last));
        last = Clock::now();
    });
    ticks.start();
    const auto start = Clock::now();
    last = start;
    unknown->setChecked(true);
    while (progress->isVisible()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    longest = std::max(longest, Seconds(last));
    const double seconds = Seconds(start);
    ticks.stop();
    const auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("LMDListBox2"));
    return {seconds, longest, list->model()->rowCount()};
}

// The whole tvgtool process over a file of the words; seconds, median of three.
double ToolRun(const QString& tool, const QString& file) {
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        const auto start = Clock::now();
        process.start(tool, {QStringLiteral("check"), file, QStringLiteral("--spelling")});
        process.waitForFinished(-1);
        times.push_back(Seconds(start));
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

// The keystroke that completes a word in the word dialog until its note is set (the dialog
// sets it before it returns to the event loop), on a page of `pageRows` entries; microseconds,
// median of 51.
double DialogNote(SpellingService& spelling, int pageRows) {
    // The window's Add command gives the dialog its fields, the count of repeats among them.
    struct Window : TForm1 {
        using TForm1::TForm1;
        WordFields fields;
        bool RunWordDialog(WordFields& given) override {
            fields = given;
            return false;
        }
    };
    Document document;
    Window window(document, &spelling);
    TForm2 dialog([](const QString&) {}, &window);
    dialog.SetSpelling(&spelling);
    std::mt19937 random(5);
    std::string entry(kLength, '\xC0');
    entry += ";x";
    for (int i = 0; i < pageRows; ++i) {
        for (std::size_t k = 0; k < kLength; ++k) {
            entry[k] = static_cast<char>(0xC0 + random() % 32);
        }
        document.Words().Append(kPage, entry);
    }
    window.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(kPage);
    window.findChild<QAction*>(QStringLiteral("Add1"))->trigger();
    const WordFields fields = window.fields;
    dialog.SetFields(fields);
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* note = dialog.findChild<QLabel*>(QStringLiteral("Label5"));
    std::vector<double> times;
    for (int run = 0; run < 51; ++run) {
        edit->setText(DecodeCp1251(Cp1251("ПРЕДПРЕЯТИ")));
        QApplication::processEvents();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Е"));
        const auto start = Clock::now();
        QApplication::sendEvent(edit, &press);
        times.push_back(Seconds(start) * 1e6);
        if (!note->isVisibleTo(&dialog)) {
            std::fprintf(stderr, "spelling_bench: the dialog showed no note\n");
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: spelling_bench TVGTOOL [--words N]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString tool = QString::fromLocal8Bit(argv[1]);
    std::size_t count = 1000000;
    if (argc == 4 && std::strcmp(argv[2], "--words") == 0) {
        count = std::stoul(argv[3]);
    }
    const SpellingLookup lookup = FindRussianDictionary(SpellingSearchPath());
    if (!lookup.files) {
        std::fprintf(stderr, "spelling_bench: %s\n", lookup.problem.c_str());
        return 2;
    }
    SpellingService spelling(SpellingSearchPath());
    QSignalSpy ready(&spelling, &SpellingService::Ready);
    ready.wait(30000);
    Hunspell plain(lookup.files->aff.c_str(), lookup.files->dic.c_str());
    const std::vector<std::string> forms = WordForms(*lookup.files);
    const std::vector<std::string> base = BaseForms(*lookup.files);
    std::printf("%zu base forms and %zu word forms of %zu letters; %zu words a mix\n\n",
                base.size(), forms.size(), kLength, count);
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/tvgbench-XXXXXX"));

    // Both the window and tvgtool judge on this many threads at most, each with its own speller.
    const unsigned threads =
        std::clamp(static_cast<unsigned>(UsableCpus()), 1u, kMostSpellingThreads);
    std::printf("threads that judge words: up to %u\n\n", threads);
    for (const Mix& mix : Mixes(base, forms, count)) {
        std::size_t unknown = 0;
        const double floor = PlainLoop(plain, mix.words, unknown);
        const WindowRun window = UnknownInWindow(spelling, mix.words);
        Dictionary dictionary;
        for (const std::string& word : mix.words) {
            dictionary.Append(kPage, word + ";x");
        }
        const QString file = folder.filePath(QStringLiteral("words.tvg"));
        WriteDictionaryFile(file, dictionary, [](const QString&) {});
        const double toolSeconds = ToolRun(tool, file);
        std::printf("%s: %.0f%% unknown (%zu), %d shown\n", mix.name,
                    100.0 * static_cast<double>(unknown) / static_cast<double>(count), unknown,
                    window.shown);
        std::printf("  plain loop of Hunspell::spell      %7.3f s\n", floor);
        // "a share": the plain loop's time divided among the threads.
        const double share = floor / threads;
        std::printf(
            "  «Незнакомые» in the window         %7.3f s  %.2fx, %.2fx a share  longest frame "
            "%.0f ms\n",
            window.seconds, window.seconds / floor, window.seconds / share,
            window.longestFrame * 1e3);
        std::printf("  tvgtool check --spelling (process) %7.3f s  %.2fx, %.2fx a share\n\n",
                    toolSeconds, toolSeconds / floor, toolSeconds / share);
    }
    std::printf("word dialog, keystroke that completes a word until its note is set:\n");
    for (const int rows : {0, 1000000}) {
        std::printf("  page of %7d entries: %8.1f us\n", rows, DialogNote(spelling, rows));
    }
    return 0;
}
