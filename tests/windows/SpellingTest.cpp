// «Незнакомые» in the find bar, against the real Russian dictionary, and the window without one.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

#include <random>

#include "EntryMatcher.h"
#include "MainWindowFixture.h"
#include "RussianSpelling.h"
#include "Speller.h"

class SpellingTest : public MainWindowFixture {
    Q_OBJECT

private:
    // The controls a widget shows, with where they are.
    static QStringList Controls(const QWidget* parent) {
        QStringList controls;
        for (const QWidget* child : parent->findChildren<QWidget*>()) {
            if (child->isVisibleTo(parent)) {
                const QRect at = child->geometry();
                controls << QStringLiteral("%1 %2,%3 %4x%5")
                                .arg(child->objectName())
                                .arg(at.x())
                                .arg(at.y())
                                .arg(at.width())
                                .arg(at.height());
            }
        }
        controls.sort();
        return controls;
    }

private slots:
    void unknownShowsOnlyWordsTheDictionaryDoesNotKnow() {
        RestartWithSpelling(&RussianSpelling());
        for (const char16_t* entry : {u"КОТ;зверь", u"КЫТ;опечатка", u"ДОМ;жильё", u"ЧПУ;станок",
                                      u"ЫЫЫ;нет такого", u"КИТ;зверь", u"КЫТ;снова"}) {
            AddWord(5, entry);
        }
        AddWord(1, u"ПРЕДПРИЯТИЕ;фирма");
        AddWord(1, u"ПРЕДПРЕЯТИЕ;опечатка");
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        auto* unknown = Find<QCheckBox>("Unknown1");
        QVERIFY(unknown->isVisible());
        QVERIFY(!unknown->isChecked());
        unknown->setChecked(true);
        // A few words are judged at once.
        QCOMPARE(Shown(5),
                 (QStringList{u"КЫТ;опечатка"_qs, u"ЫЫЫ;нет такого"_qs, u"КЫТ;снова"_qs}));
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"3 из 7"_qs);
        CheckListOnScreen(5);
        Find<QLineEdit>("FindEdit1")->setFocus();
        const QStringList all = {u"КЫТ;опечатка"_qs, u"ЫЫЫ;нет такого"_qs, u"КЫТ;снова"_qs};
        TypeFind(u"ы"_qs);
        QCOMPARE(Shown(5), all);
        TypeFind(u"кы"_qs);  // a growing text
        QCOMPARE(Shown(5), (QStringList{u"КЫТ;опечатка"_qs, u"КЫТ;снова"_qs}));
        unknown->setChecked(false);
        QCOMPARE(Shown(5), (QStringList{u"КЫТ;опечатка"_qs, u"КЫТ;снова"_qs}));
        TypeFind(u"к"_qs);  // words with К and hints with к
        QCOMPARE(Shown(5).size(), 6);
        unknown->setChecked(true);
        QCOMPARE(Shown(5), all);
        unknown->setChecked(false);  // all the matches again, not those of the last filter
        QCOMPARE(Shown(5).size(), 6);
        TypeFind(QString());
        unknown->setChecked(true);
        Find<QCheckBox>("Repeats1")->setChecked(true);
        QCOMPARE(Shown(5), (QStringList{u"КЫТ;опечатка"_qs, u"КЫТ;снова"_qs}));
        Find<QCheckBox>("Repeats1")->setChecked(false);
        // The other page, and a typo added there stays in sight.
        Pages()->setCurrentIndex(1);
        QCOMPARE(Shown(1), (QStringList{u"ПРЕДПРЕЯТИЕ;опечатка"_qs}));
        AddByKeys("предприятия{ENTER}фирмы{ENTER}{ENTER}");
        QCOMPARE(Shown(1).last(), u"ПРЕДПРИЯТИЯ;фирмы"_qs);
        // Esc closes the field; the page shows all again.
        Find<QLineEdit>("FindEdit1")->setFocus();
        Press("{ESC}");
        QCOMPARE(Shown(1).size(), 3);
    }

    void aBigPageIsJudgedOffTheWindowsThreadAndKept() {
        RestartWithSpelling(&RussianSpelling(), false);
        // 20,000 words of five letters, most of them no words at all.
        std::mt19937 random(11);
        std::string entry = "-----;x";
        for (int i = 0; i < 20000; ++i) {
            for (int k = 0; k < 5; ++k) {
                entry[static_cast<std::size_t>(k)] = static_cast<char>(0xC0 + random() % 32);
            }
            Doc().Words().Append(4, entry);
        }
        Doc().Words().Append(4, W(u"ПАРИЖ;город"));
        Pages()->setCurrentIndex(4);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        Find<QCheckBox>("Unknown1")->setChecked(true);
        auto* progress = Find<QProgressBar>("SpellProgress1");
        QVERIFY(progress->isVisible());
        QVERIFY(Find<QToolButton>("SpellCancel1")->isVisible());
        QVERIFY(!Find<QLabel>("FindCount1")->isVisible());
        QCOMPARE(List(4)->model()->rowCount(), 20001);  // as it was, until the verdicts are in
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 20000);
        QVERIFY(Find<QLabel>("FindCount1")->isVisible());
        // Each word as the dictionary judges it.
        const auto expected = [this] {
            Speller& speller = *RussianSpelling().Now();
            QStringList rows;
            for (int row = 0; row < Doc().Words().Count(4); ++row) {
                const std::string_view shown = Doc().Words().Get(4, row);
                if (!speller.KnowsWord(shown.substr(0, 5))) {
                    rows << DecodeCp1251(shown);
                }
            }
            return rows;
        };
        const QStringList unknownRows = expected();
        QVERIFY(unknownRows.size() > 15000 && unknownRows.size() < 20000);
        QVERIFY(!unknownRows.contains(u"ПАРИЖ;город"_qs));
        QCOMPARE(Shown(4), unknownRows);
        CheckListOnScreen(4);
        // More words than are judged at once, and the page changed while they are judged: it
        // is filtered as it is when their verdicts are in.
        Find<QCheckBox>("Unknown1")->setChecked(false);
        for (int i = 0; i < 1000; ++i) {
            for (int k = 0; k < 5; ++k) {
                entry[static_cast<std::size_t>(k)] = static_cast<char>(0xC0 + random() % 32);
            }
            Doc().Words().Append(4, entry);
        }
        Find<QCheckBox>("Unknown1")->setChecked(true);
        QVERIFY(progress->isVisible());
        Doc().Words().Append(4, W(u"ЫЫЫЪЪ;опечатка"));
        Doc().Words().Remove(4, 5);
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 20000);
        QCOMPARE(Shown(4), expected());
        QCOMPARE(Shown(4).last(), u"ЫЫЫЪЪ;опечатка"_qs);
        // Kept: shown again at once, the changed entry being the one word judged anew (here,
        // without a scan and its progress bar).
        Find<QCheckBox>("Unknown1")->setChecked(false);
        Doc().Words().Replace(4, 0, W(u"ЫЫЫЫЫ;опечатка"));
        Doc().Words().Replace(4, 1, W(u"ЗАМОК;крепость"));
        Find<QCheckBox>("Unknown1")->setChecked(true);
        QVERIFY(!progress->isVisible());
        QCOMPARE(Shown(4).first(), u"ЫЫЫЫЫ;опечатка"_qs);
        QVERIFY(!Shown(4).contains(u"ЗАМОК;крепость"_qs));
        QCOMPARE(Shown(4), expected());
    }

    void aScanIsCancelledByItsButtonAndByEsc() {
        RestartWithSpelling(&RussianSpelling(), false);
        std::mt19937 random(12);
        std::string entry = "-------------;x";
        for (int i = 0; i < 300000; ++i) {  // seconds of work
            for (int k = 0; k < 13; ++k) {
                entry[static_cast<std::size_t>(k)] = static_cast<char>(0xC0 + random() % 32);
            }
            Doc().Words().Append(0, entry);
        }
        Pages()->setCurrentIndex(0);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        auto* unknown = Find<QCheckBox>("Unknown1");
        unknown->setChecked(true);
        auto* progress = Find<QProgressBar>("SpellProgress1");
        QVERIFY(progress->isVisible());
        QTRY_VERIFY(progress->value() > 0);
        QTest::mouseClick(Find<QToolButton>("SpellCancel1"), Qt::LeftButton);
        QVERIFY(!progress->isVisible());
        QVERIFY(!unknown->isChecked());
        QCOMPARE(RussianSpelling().RunningScan(), quint64{0});
        QCOMPARE(List(0)->model()->rowCount(), 300000);
        QCOMPARE(Focused(), u"FindEdit1"_qs);
        // Again, and Esc: the bar closes and the scan ends with it.
        unknown->setChecked(true);
        QVERIFY(progress->isVisible());
        Find<QLineEdit>("FindEdit1")->setFocus();
        Press("{ESC}");
        QVERIFY(!Find<QWidget>("FindBar1")->isVisible());
        QCOMPARE(RussianSpelling().RunningScan(), quint64{0});
        QCOMPARE(List(0)->model()->rowCount(), 300000);
    }

    // An entry the filter hides is removed while a page is judged: the verdicts that come later
    // still belong to the entries whose words they judged.
    void verdictsBelongToTheirEntriesWhateverMovesMeanwhile() {
        RestartWithSpelling(&RussianSpelling(), false);
        // Typos of the letters Ы..Я first, then 10,000 known words with О and a few typos.
        std::mt19937 random(3);
        std::string typo = "-----;x";
        for (int i = 0; i < 3000; ++i) {
            for (int k = 0; k < 5; ++k) {
                typo[static_cast<std::size_t>(k)] = static_cast<char>(0xDB + random() % 5);
            }
            Doc().Words().Append(4, typo);
        }
        const std::vector<std::string> words = {W(u"ГОРОД"), W(u"ЛОДКА"), W(u"ПЕСОК"), W(u"ЗАМОК"),
                                                W(u"ОКЕЙЯ")};
        for (int i = 0; i < 10000; ++i) {
            Doc().Words().Append(4, words[random() % words.size()] + ";" + std::to_string(i));
        }
        Pages()->setCurrentIndex(4);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        TypeFind(u"о"_qs);  // the typos (letters Ы..Я) are hidden by the text
        Find<QCheckBox>("Unknown1")->setChecked(true);
        auto* progress = Find<QProgressBar>("SpellProgress1");
        QVERIFY(progress->isVisible());
        Doc().Words().Remove(4, 5);  // a hidden typo, removed during the scan
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 20000);
        Speller& speller = *RussianSpelling().Now();
        QStringList expected;
        for (int row = 0; row < Doc().Words().Count(4); ++row) {
            const std::string_view entry = Doc().Words().Get(4, row);
            if (EntryMatcher(u"о"_qs).Matches(entry) && !speller.KnowsWord(entry.substr(0, 5))) {
                expected << DecodeCp1251(entry);
            }
        }
        QVERIFY(expected.size() > 1000);  // ОКЕЙЯ
        QCOMPARE(Shown(4), expected);
        CheckListOnScreen(4);
    }

    // Change and Delete act on the entry the user chose even when a scan ends while their
    // dialog or question is open and the list is filtered anew.
    void aScanEndingDuringADialogLeavesTheCommandItsEntry() {
        RestartWithSpelling(&RussianSpelling(), false);
        std::mt19937 random(5);
        std::string entry = "-------;x";
        for (int i = 0; i < 20000; ++i) {
            for (int k = 0; k < 7; ++k) {
                entry[static_cast<std::size_t>(k)] = static_cast<char>(0xC0 + random() % 32);
            }
            Doc().Words().Append(3, entry);
        }
        Doc().Words().Append(3, W(u"ЫЫЫЫЫЫЫ;выбрана"));
        Pages()->setCurrentIndex(3);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        Find<QCheckBox>("Unknown1")->setChecked(true);
        auto* progress = Find<QProgressBar>("SpellProgress1");
        QVERIFY(progress->isVisible());
        Select(3, 20000);
        List(3)->setFocus();
        AnswerModal(u"Form2"_qs, [progress](QWidget*) {
            QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 20000);  // the rows set anew
            Press("{TAB}{END}!{TAB}{ENTER}");
        });
        Press("{ENTER}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Get(3, 20000), W(u"ЫЫЫЫЫЫЫ;выбрана!"));
        // Delete, while another scan runs.
        Find<QCheckBox>("Unknown1")->setChecked(false);
        for (int i = 0; i < 20000; ++i) {
            for (int k = 0; k < 7; ++k) {
                entry[static_cast<std::size_t>(k)] = static_cast<char>(0xC0 + random() % 32);
            }
            Doc().Words().Append(3, entry);
        }
        Find<QCheckBox>("Unknown1")->setChecked(true);
        QVERIFY(progress->isVisible());
        Select(3, 20000);
        List(3)->setFocus();
        AnswerModal(u"AskYesNo"_qs, [progress](QWidget* modal) {
            QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 20000);
            Click(modal, QMessageBox::Yes);
        });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(3), 40000);
        QVERIFY(Doc().Words().Get(3, 20000) != W(u"ЫЫЫЫЫЫЫ;выбрана!"));
    }

    void withoutADictionarySpellingIsOffAndSaidSoOnce() {
        QVERIFY(QDir(dir_.path()).mkpath(u"no-dictionaries"_qs));
        ownSpelling_ = std::make_unique<SpellingService>(
            std::vector<std::string>{Path("no-dictionaries").toStdString()});
        RestartWithSpelling(ownSpelling_.get());
        QTRY_COMPARE(Form().statusBar()->currentMessage(),
                     u"Проверка правописания выключена: нет словаря русского языка (ru_RU)"_qs);
        // In place of the counts, not over them; they come back when it goes.
        QVERIFY(!Find<QLabel>("Counts1")->isVisible());
        Form().statusBar()->clearMessage();
        QVERIFY(Find<QLabel>("Counts1")->isVisible());
        Press("{CTRL+F}");
        QVERIFY(!Form().findChild<QCheckBox*>(u"Unknown1"_qs));
        QVERIFY(!Form().findChild<QProgressBar*>());
        // The find bar and the word dialog look as they do in an editor without spelling.
        Program plain;
        plain.Form1.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain.Form1));
        plain.Form1.findChild<QAction*>(u"Find1"_qs)->trigger();
        QCOMPARE(Controls(Find<QWidget>("FindBar1")),
                 Controls(plain.Form1.findChild<QWidget*>(u"FindBar1"_qs)));
        QCOMPARE(program_->Form2.size(), plain.Form2.size());
        QCOMPARE(Controls(&program_->Form2), Controls(&plain.Form2));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<SpellingTest>(argc, argv);
}

#include "SpellingTest.moc"
