// The window while work goes on behind the user's back: «Незнакомые» judging a big page on its
// threads while the user opens, starts, adds, deletes, sorts or closes; another program
// replacing the open file while a dialog or a question is open; a file dropped on unsaved work.

#include <QCheckBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>

#include <cstdio>
#include <random>
#include <unordered_map>

#include "DictionaryCommands.h"
#include "DictionaryFile.h"
#include "EntryProxyModel.h"
#include "MainWindowFixture.h"
#include "RussianSpelling.h"
#include "Speller.h"

class WhileBusyTest : public MainWindowFixture {
    Q_OBJECT

private:
    static constexpr int kBigPage = 200000;
    // The dictionary's verdicts on the words of the big page, judged once for the whole table.
    std::unordered_map<std::string, bool> known_;
    static constexpr PageIndex kPage = 0;  // words of 13 letters: seconds of judging

    QProgressBar* Progress() { return Find<QProgressBar>("SpellProgress1"); }

    // Opens a page of kBigPage entries, random words of 13 letters (most of them no words),
    // and ticks «Незнакомые»: a scan judges them on the spelling's threads.
    void StartAScanOfABigPage() {
        RestartWithSpelling(&RussianSpelling());  // every model and proxy watched
        const QString path = Path("big.tvg");
        if (!QFile::exists(path)) {
            std::mt19937 random(17);
            std::string word(13, '-');
            Dictionary dictionary;
            for (int i = 0; i < kBigPage; ++i) {
                for (char& letter : word) {
                    letter = static_cast<char>(0xC0 + random() % 32);
                }
                dictionary.Append(kPage, word + ";" + std::to_string(i));
            }
            QVERIFY(WriteDictionaryFile(path, dictionary, [](const QString&) {}));
        }
        Form().OpenFile(path);
        QCOMPARE(Doc().Words().Count(kPage), kBigPage);
        Pages()->setCurrentIndex(kPage);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        Find<QCheckBox>("Unknown1")->setChecked(true);
        QVERIFY(Progress()->isVisible());
        QVERIFY(RussianSpelling().RunningScan() != 0);
    }

    void WaitForTheScan() {
        QTRY_VERIFY_WITH_TIMEOUT(!Progress()->isVisible(), 60000);
        QTRY_COMPARE(RussianSpelling().RunningScan(), quint64{0});
    }

    // The entries of the page that the dictionary does not know, and those of `typed` (shown
    // whatever their words), as the page holds them, in list order.
    QStringList Unknown(const QStringList& typed = {}) {
        Speller& speller = *RussianSpelling().Now();
        std::unordered_map<std::string, bool>& known = known_;
        QStringList rows;
        for (int row = 0; row < Doc().Words().Count(kPage); ++row) {
            const std::string_view entry = Doc().Words().Get(kPage, row);
            const std::string word(entry.substr(0, 13));
            auto at = known.find(word);
            if (at == known.end()) {
                at = known.emplace(word, speller.KnowsWord(word)).first;
            }
            const QString shown = DecodeCp1251(entry);
            if (!at->second || typed.contains(shown)) {
                rows << shown;
            }
        }
        return rows;
    }

    // The entries the page shows, in list order, and whether they show sorted by word.
    QStringList ShownInListOrder(bool* sortedByWord) {
        const auto* proxy = static_cast<const EntryProxyModel*>(List(kPage)->model());
        std::vector<int> rows;
        for (int shown = 0; shown < proxy->rowCount(); ++shown) {
            rows.push_back(proxy->SourceRow(shown));
        }
        *sortedByWord = std::is_sorted(rows.begin(), rows.end(), [this](int a, int b) {
            return EntryProxyModel::CompareEntries(Doc().Words().Get(kPage, a),
                                                   Doc().Words().Get(kPage, b), 0) < 0;
        });
        std::sort(rows.begin(), rows.end());
        QStringList entries;
        for (const int row : rows) {
            entries << DecodeCp1251(Doc().Words().Get(kPage, row));
        }
        return entries;
    }

    // A file of the program's format holding these entries.
    static void WriteEntries(const QString& path,
                             std::initializer_list<std::u16string_view> lines) {
        std::string bytes = ScrambleText("OK") + "\r\n";
        for (const std::u16string_view line : lines) {
            bytes += ScrambleText(W(line)) + "\r\n";
        }
        WriteBytes(path, bytes);
    }
    // Another program writes the file anew, as an editor saving it does (a new file renamed over
    // it).
    static void ReplaceOutside(const QString& path,
                               std::initializer_list<std::u16string_view> lines) {
        WriteEntries(path + u"~"_qs, lines);
        QVERIFY(::rename(QFile::encodeName(path + u"~"_qs).constData(),
                         QFile::encodeName(path).constData()) == 0);
    }

    // A drag of one local file dropped on the window, as a file manager sends it.
    bool Drop(const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at = Form().rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Form(), &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Form(), &drop);
        return drop.isAccepted();
    }

private slots:
    // Whatever the user does while the scan runs, the window answers, the models keep Qt's
    // contract, and once the verdicts are in the page shows exactly the entries of its list as
    // it is now that the dictionary does not know (and the entry the user typed).
    void aScanOfABigPageWhileTheUserWorks_data() {
        QTest::addColumn<QString>("action");
        for (const char* action : {"open", "new", "add", "delete", "sort", "close"}) {
            QTest::newRow(action) << QString::fromLatin1(action);
        }
    }
    void aScanOfABigPageWhileTheUserWorks() {
        QFETCH(QString, action);
        WriteEntries(Path("small.tvg"),
                     {u"ПРЕПОДАВАТЕЛЬ,учитель", u"ПРОИЗВАДИТЕЛЬ,опечатка", u"ПРОИЗВОДИТЕЛЬ,фирма"});
        StartAScanOfABigPage();
        if (QTest::currentTestFailed()) {
            return;
        }
        QStringList typed;
        const std::string secondEntry(Doc().Words().Get(kPage, 1));
        if (action == u"open") {
            Form().OpenFile(Path("small.tvg"));
            WaitForTheScan();
            QCOMPARE(Shown(kPage), (QStringList{u"ПРОИЗВАДИТЕЛЬ;опечатка"_qs}));
            QCOMPARE(Find<QLabel>("FindCount1")->text(), u"1 из 3"_qs);
        } else if (action == u"new") {
            Press("{CTRL+N}");
            WaitForTheScan();
            QCOMPARE(Shown(kPage), QStringList());
            QCOMPARE(Find<QLabel>("FindCount1")->text(), u"0 из 0"_qs);
        } else if (action == u"add") {
            List(kPage)->setFocus();
            bool judging = false;
            AnswerModal(u"Form2"_qs, [this, &judging](QWidget*) {
                judging = Progress()->isVisible();  // the dialog opened while the scan runs
                Press("преподаватель{ENTER}учитель{ENTER}{ENTER}");  // a word it knows
            });
            Press("{INS}");
            ReturnToMainWindow();
            QVERIFY(judging);
            typed << u"ПРЕПОДАВАТЕЛЬ;учитель"_qs;
            QCOMPARE(Doc().Words().Count(kPage), kBigPage + 1);
        } else if (action == u"delete") {
            Select(kPage, 0);
            List(kPage)->setFocus();
            AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
            Press("{DEL}");
            ReturnToMainWindow();
            QCOMPARE(Doc().Words().Count(kPage), kBigPage - 1);
            QCOMPARE(Doc().Words().Get(kPage, 0), secondEntry);  // the entry selected went
        } else if (action == u"sort") {
            QHeaderView* header = List(kPage)->horizontalHeader();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(0) + 10, 8));
        } else if (action == u"close") {
            Doc().History().resetClean();  // unsaved: the question first
            QString asked;
            AnswerModal(u"AskYesNo"_qs, [&asked](QWidget* modal) {
                asked = static_cast<QMessageBox*>(modal)->text();
                Click(modal, QMessageBox::No);
            });
            Form().close();
            QCOMPARE(asked, u"Сохранить созданный словарь?"_qs);
            QVERIFY(!Form().isVisible());
            // The window goes while its scan runs: the scan ends with it, and its last verdicts
            // reach nothing.
            QVERIFY(RussianSpelling().RunningScan() != 0);
            program_.reset();
            QTRY_COMPARE(RussianSpelling().RunningScan(), quint64{0});
            QTest::qWait(100);
            program_ = std::make_unique<Program>();  // for the cleanup
            return;
        }
        WaitForTheScan();
        bool sorted = false;
        QCOMPARE(ShownInListOrder(&sorted), Unknown(typed));
        QVERIFY(sorted == (action == u"sort") || Shown(kPage).size() < 3);
        QVERIFY(Shown(kPage).size() > 1000 || action == u"open" || action == u"new");
        CheckListOnScreen(kPage);
    }

    // Another program replaces the open file while the word dialog, the Delete question or the
    // save question is open: the user's OK or Yes acts on the entries they saw, and the
    // question about the file comes after, asking to save first: nothing is lost.
    void theFileReplacedUnderADialog_data() {
        QTest::addColumn<QString>("under");
        for (const char* under : {"change", "delete", "save question"}) {
            QTest::newRow(under) << QString::fromLatin1(under);
        }
    }
    void theFileReplacedUnderADialog() {
        QFETCH(QString, under);
        const QString path = Path("shared.tvg");
        WriteEntries(path, {u"ДОМ,жильё", u"КОТ,зверь"});
        Form().OpenFile(path);
        Select(5, 1);  // КОТ
        List(5)->setFocus();
        const std::string outside = [&] {
            ReplaceOutside(path + u"-"_qs, {u"ЛЕС,кора"});
            return ReadBytes(path + u"-"_qs);
        }();
        // While the dialog is open: the file replaced, and the window told it is active (as a
        // window manager may); nothing is asked over the dialog.
        const auto replace = [this, path] {
            ReplaceOutside(path, {u"ЛЕС,кора"});
            QEvent activation(QEvent::ActivationChange);
            QApplication::sendEvent(&Form(), &activation);
            QTest::qWait(20);
        };
        QStringList asked;
        const auto answer = [&asked](QMessageBox::StandardButton button) {
            return [&asked, button](QWidget* modal) {
                asked << static_cast<QMessageBox*>(modal)->text();
                Click(modal, button);
            };
        };
        if (under == u"change") {
            AnswerModal(u"Form2"_qs, [&](QWidget*) {
                replace();
                Press("{BS}сом{ENTER}{ENTER}{ENTER}");
            });
            Press("{ENTER}");
            QCOMPARE(Shown(5), (QStringList{u"ДОМ;жильё"_qs, u"СОМ;зверь"_qs}));
        } else if (under == u"delete") {
            AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
                replace();
                answer(QMessageBox::Yes)(modal);
            });
            Press("{DEL}");
            QCOMPARE(Shown(5), (QStringList{u"ДОМ;жильё"_qs}));
        } else {
            // Unsaved work, then New: Yes to saving it, over the file as it is now.
            AddByKeys("сом{ENTER}рыба{ENTER}{ENTER}");
            AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
                replace();
                AnswerModal(u"SaveDialog1"_qs, [&](QWidget* dialog) {
                    AnswerModal(u"AskYesNo"_qs, answer(QMessageBox::Yes));
                    ChoosePath(dialog, path);
                });
                answer(QMessageBox::Yes)(modal);
            });
            Press("{CTRL+N}");
            ReturnToMainWindow();
            QCOMPARE(asked, (QStringList{DictionaryCommands::SaveQuestion(),
                                         DictionaryCommands::OverwriteChangedQuestion()}));
            // The work is in the file, and the dictionary is a new one.
            Dictionary written;
            QVERIFY(ReadDictionaryFile(
                path, written, [](const QString&) {}, [](const QString&) { return true; }));
            QCOMPARE(written.Count(5), 3);
            QCOMPARE(written.Get(5, 2), W(u"СОМ;рыба"));
            QCOMPARE(Doc().Words().Count(5), 0);
            return;
        }
        QVERIFY(asked.size() <= 1);  // the Delete question alone, so far
        asked.clear();
        QVERIFY(Form().isWindowModified());
        // Back in the window: the question about the file, then (Yes) the one about the work,
        // which the user closes: the work stays, the file as the other program wrote it.
        AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
            AnswerModal(u"AskYesNo"_qs, [&asked](QWidget* question) {
                asked << static_cast<QMessageBox*>(question)->text();
                question->close();
            });
            answer(QMessageBox::Yes)(modal);
        });
        ReturnToMainWindow();
        QEvent activation(QEvent::ActivationChange);
        QApplication::sendEvent(&Form(), &activation);
        QTRY_COMPARE(asked.size(), 2);
        QCOMPARE(asked, (QStringList{DictionaryCommands::ReopenQuestion(path),
                                     DictionaryCommands::SaveQuestion()}));
        ReturnToMainWindow();
        QCOMPARE(Shown(5).size(), under == u"change" ? 2 : 1);
        QVERIFY(Shown(5).contains(u"ДОМ;жильё"_qs));
        QVERIFY(Form().isWindowModified());
        QCOMPARE(ReadBytes(path), outside);
    }

    // A file dropped on the window while the word dialog is open, with unsaved work: the
    // dialog's OK changes the entry the user saw, then the save question comes, then the file
    // opens.
    void aFileDroppedUnderTheWordDialog() {
        const QString dropped = Path("dropped.tvg");
        WriteEntries(dropped, {u"ЛЕС,кора"});
        AddWord(5, u"КОТ;зверь");
        Doc().History().resetClean();  // unsaved
        Select(5, 0);
        List(5)->setFocus();
        bool accepted = false;
        AnswerModal(u"Form2"_qs, [&](QWidget*) {
            accepted = Drop(dropped);
            QTest::qWait(50);  // the drop's work waits for the dialog
            Press("{BS}сом{ENTER}{ENTER}{ENTER}");
        });
        QString asked;
        Press("{ENTER}");
        QCOMPARE(Doc().Words().Get(5, 0), W(u"СОМ;зверь"));
        AnswerModal(u"AskYesNo"_qs, [&asked](QWidget* modal) {
            asked = static_cast<QMessageBox*>(modal)->text();
            Click(modal, QMessageBox::No);
        });
        QVERIFY(accepted);
        QTRY_COMPARE(asked, DictionaryCommands::SaveQuestion());
        ReturnToMainWindow();
        QTRY_COMPARE(Doc().Path(), dropped);
        QCOMPARE(Shown(5), (QStringList{u"ЛЕС;кора"_qs}));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<WhileBusyTest>(argc, argv);
}

#include "WhileBusyTest.moc"
