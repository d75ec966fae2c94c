// The find bar (Ctrl+F): filtering a page by word pattern and hint, «Повторы», the counts, commands
// on what is seen.

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStatusBar>

#include "WorkPieces.h"

#include "MainWindowFixture.h"

class FindTest : public MainWindowFixture {
    Q_OBJECT

private:
    static QString Grouped(int n) { return QLocale(QLocale::Russian, QLocale::Russia).toString(n); }

    int SelectedRowOf(PageIndex page) { return Form().SelectedRow(page); }

    // Selects the row shown with that word.
    void SelectWord(PageIndex page, const QString& word) {
        const QAbstractItemModel* shown = List(page)->model();
        for (int row = 0; row < shown->rowCount(); ++row) {
            if (shown->index(row, 0).data() == word) {
                Select(page, row);
                return;
            }
        }
        QFAIL(qPrintable(word));
    }

    // Opens a page of kHugeEntries entries ("КОТ;номер N" for N from 0) and types "номер", then
    // "номер 1" in its find field: the entries whose number starts with 1 are seen, in order.
    static constexpr int kHugeEntries = 200000;
    void FindOnAHugePage() {
        if (!QFile::exists(Path("huge.tvg"))) {
            Dictionary dictionary;
            for (int n = 0; n < kHugeEntries; ++n) {
                dictionary.Append(5, W(u"КОТ;номер ") + std::to_string(n));
            }
            QVERIFY(WriteDictionaryFile(Path("huge.tvg"), dictionary, [](const QString&) {}));
        }
        Form().OpenFile(Path("huge.tvg"));
        QCOMPARE(Doc().Words().Count(5), kHugeEntries);
        Pages()->setCurrentIndex(5);
        Press("{CTRL+F}");
        TypeFind(u"номер"_qs);
        QCOMPARE(Shown(5).size(), kHugeEntries);
        TypeFind(u"номер 1"_qs);
        QStringList expected;
        for (int n = 0; n < kHugeEntries; ++n) {
            if (std::to_string(n)[0] == '1') {
                expected << u"КОТ;номер "_qs + QString::number(n);
            }
        }
        QCOMPARE(Shown(5), expected);
        QCOMPARE(Find<QLabel>("FindCount1")->text(),
                 Grouped(static_cast<int>(expected.size())) + u" из "_qs + Grouped(kHugeEntries));
    }

private slots:
    // A page of more than 65,536 entries is searched on several threads at each keystroke.
    // Where threads can't be started, the keystroke finds the same on the threads there are,
    // down to the window's alone: every start refused after 0, 1 or 3. (A child held to few
    // threads for real can't show it: Qt's own painting waits for ever on threads that its pool
    // could not start.)
    void findOnAHugePageWhereThreadsCanNotStart() {
        for (const int starts : {0, 1, 3, -1}) {
            LimitThreadStarts(starts);
            FindOnAHugePage();
            LimitThreadStarts(-1);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }

    void findFiltersTheListAndTheCommandsActOnWhatIsSeen() {
        for (const char16_t* entry :
             {u"КОТ;зверь", u"ДОМ;жильё", u"КОМ;снега", u"ЛЕС;деревья", u"КОТ;кот в сапогах"}) {
            AddWord(5, entry);
        }
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;кот");
        Select(5, 0);
        ReturnToMainWindow();
        QVERIFY(!Find<QWidget>("FindBar1")->isVisible());
        QCOMPARE(Find<QLabel>("Counts1")->text(),
                 u"Слов: "_qs + Grouped(5) + u" · всего: "_qs + Grouped(6));
        Press("{CTRL+F}");
        QVERIFY(Find<QWidget>("FindBar1")->isVisible());
        QCOMPARE(Focused(), u"FindEdit1"_qs);
        TypeFind(u"ко?"_qs);  // КОТ, КОМ, КОТ — and the hint "кот в сапогах" has no "ко?"
        QCOMPARE(Shown(5),
                 (QStringList{u"КОТ;зверь"_qs, u"КОМ;снега"_qs, u"КОТ;кот в сапогах"_qs}));
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"3 из 5"_qs);
        CheckListOnScreen(5);
        // Delete the entry seen second: КОМ, row 2 of the list.
        List(5)->selectRow(1);
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(5), 4);
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"КОТ;кот в сапогах"_qs}));
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"2 из 4"_qs);
        Press("{CTRL+Z}");  // it comes back, seen and selected
        QCOMPARE(Shown(5),
                 (QStringList{u"КОТ;зверь"_qs, u"КОМ;снега"_qs, u"КОТ;кот в сапогах"_qs}));
        QCOMPARE(List(5)->SelectedRow(), 1);
        // Change the last one seen into a word that doesn't match: it stays in sight.
        List(5)->selectRow(2);
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}сад{ENTER}{ENTER}{ENTER}"); });
        Press("{ENTER}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Get(5, 4), W(u"САД;кот в сапогах"));
        QCOMPARE(Shown(5).last(), u"САД;кот в сапогах"_qs);
        // The hint matches any case; the page change takes the text along.
        Find<QLineEdit>("FindEdit1")->setFocus();
        TypeFind(u"КОТ"_qs);
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"САД;кот в сапогах"_qs}));
        Pages()->setCurrentIndex(0);
        QCOMPARE(Shown(0), (QStringList{u"АБВГДЕЖЗИЙКЛМ;кот"_qs}));
        QCOMPARE(Shown(5).size(), 5);  // the page left shows all again
        QCOMPARE(Find<QLabel>("Counts1")->text(),
                 u"Слов: "_qs + Grouped(1) + u" · всего: "_qs + Grouped(6));
        Pages()->setCurrentIndex(5);
        List(5)->selectRow(1);  // САД
        // Esc closes the field, not the program; the entry stays selected and in view.
        Find<QLineEdit>("FindEdit1")->setFocus();
        Press("{ESC}");
        QVERIFY(Form().isVisible());
        QVERIFY(!Find<QWidget>("FindBar1")->isVisible());
        QCOMPARE(Shown(5).size(), 5);
        QCOMPARE(SelectedRowOf(5), 4);
        QCOMPARE(Focused(), List(5)->objectName());
        QVERIFY(List(5)->viewport()->rect().contains(
            List(5)->visualRect(List(5)->model()->index(4, 0))));
    }

    void aGrowingTextShowsWhatTheWholeTextWould() {
        for (const char16_t* entry :
             {u"КОТ;зверь", u"ДОМ;жильё", u"КОМ;снега", u"ЛЕС;кора", u"РОК;судьба"}) {
            AddWord(5, entry);
        }
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        TypeFind(u"к"_qs);
        QCOMPARE(Shown(5).size(), 4);
        AddByKeys("сад{ENTER}цветы{ENTER}{ENTER}");  // added while filtered: kept in sight
        QCOMPARE(Shown(5).last(), u"САД;цветы"_qs);
        Find<QLineEdit>("FindEdit1")->setFocus();
        TypeFind(u"ко"_qs);  // searched among the previous matches
        const QStringList grown = Shown(5);
        QCOMPARE(grown, (QStringList{u"КОТ;зверь"_qs, u"КОМ;снега"_qs, u"ЛЕС;кора"_qs}));
        TypeFind(QString());
        TypeFind(u"ко"_qs);  // searched afresh
        QCOMPARE(Shown(5), grown);
    }

    void repeatsShowEachGroupTogether() {
        for (const char16_t* entry : {u"КОТ;1", u"ДОМ;2", u"КОТ;3", u"ЛЕС;4", u"ДОМ;5", u"КОТ;6"}) {
            AddWord(5, entry);
        }
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        Find<QCheckBox>("Repeats1")->setChecked(true);
        QCOMPARE(Shown(5),
                 (QStringList{u"КОТ;1"_qs, u"КОТ;3"_qs, u"КОТ;6"_qs, u"ДОМ;2"_qs, u"ДОМ;5"_qs}));
        TypeFind(u"д"_qs);
        QCOMPARE(Shown(5), (QStringList{u"ДОМ;2"_qs, u"ДОМ;5"_qs}));
        // The commands reach the list rows behind what is seen.
        List(5)->selectRow(1);
        QCOMPARE(Form().SelectedRow(5), 4);
    }

    // What undo and redo bring back or take away is found by the next letter typed, and what
    // they leave that doesn't match goes; a file opened or a dictionary started under the find
    // bar is filtered by what it says.
    void theRowsAlwaysMatchWhatTheBarSays() {
        for (const char16_t* entry : {u"КОТ;зверь", u"ДОМ;жильё", u"КОМ;снега", u"ЛЕС;кора"}) {
            AddWord(5, entry);
        }
        Select(5, 2);  // КОМ
        ReturnToMainWindow();
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        Press("{DEL}");
        ReturnToMainWindow();
        Press("{CTRL+F}");
        TypeFind(u"к"_qs);
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"ЛЕС;кора"_qs}));
        List(5)->setFocus();
        Press("{CTRL+Z}");  // КОМ is back
        Press("{CTRL+Y}");
        Press("{CTRL+Z}");
        AddByKeys("сад{ENTER}цветы{ENTER}{ENTER}");  // doesn't match "ко"
        TypeFind(u"ко"_qs);
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"КОМ;снега"_qs, u"ЛЕС;кора"_qs}));
        // Open and New under the bar.
        const QString path = Path("other.tvg");
        WriteBytes(path, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОЛ,палка")) + "\r\n" +
                             ScrambleText(W(u"ПЁС,друг").replace(1, 1, W(u"Е"))) + "\r\n");
        Doc().History().setClean();
        Form().OpenFile(path);
        QCOMPARE(Shown(5), (QStringList{u"КОЛ;палка"_qs}));
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"1 из 2"_qs);
        CheckListOnScreen(5);
        Press("{CTRL+N}");
        QCOMPARE(Shown(5), QStringList());
        AddByKeys("кот{ENTER}x{ENTER}{ENTER}");
        QCOMPARE(Shown(5), (QStringList{u"КОТ;x"_qs}));  // added: in sight
    }

    // An undo or redo that makes an entry match the find bar brings it into sight, one that
    // makes it not match takes it away, and the bar counts what shows; in the file's order or
    // sorted. Only an entry typed in the word dialog stays in sight whatever the bar says.
    void undoAndRedoFollowTheBar_data() {
        QTest::addColumn<QList<int>>("headerClicks");
        QTest::addColumn<QStringList>("bothShown");  // ДОМ and САД, in the order shown
        const QStringList inOrder = {u"ДОМ;жильё"_qs, u"САД;цветы"_qs};
        const QStringList reversed = {u"САД;цветы"_qs, u"ДОМ;жильё"_qs};
        QTest::newRow("the file's order") << QList<int>{} << inOrder;
        QTest::newRow("by word") << QList<int>{0} << inOrder;
        QTest::newRow("by word, reversed") << QList<int>{0, 0} << reversed;
        QTest::newRow("by hint, reversed") << QList<int>{1, 1} << reversed;
    }
    void undoAndRedoFollowTheBar() {
        QFETCH(QList<int>, headerClicks);
        QFETCH(QStringList, bothShown);
        for (const char16_t* entry : {u"ДОМ;жильё", u"САД;цветы", u"ЛЕС;кора"}) {
            AddWord(5, entry);
        }
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        QHeaderView* header = List(5)->horizontalHeader();
        for (const int column : headerClicks) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 10, 8));
        }
        // ДОМ becomes ЛОБ, with no filter; then the bar finds «д».
        SelectWord(5, u"ДОМ"_qs);
        QCOMPARE(Form().SelectedRow(5), 0);
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}лоб{ENTER}{ENTER}{ENTER}"); });
        Press("{ENTER}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Get(5, 0), W(u"ЛОБ;жильё"));
        Press("{CTRL+F}");
        TypeFind(u"д"_qs);
        QCOMPARE(Shown(5), (QStringList{u"САД;цветы"_qs}));
        auto* count = Find<QLabel>("FindCount1");
        QCOMPARE(count->text(), u"1 из 3"_qs);
        List(5)->setFocus();
        Press("{CTRL+Z}");  // ДОМ again: it matches, it shows, selected
        QCOMPARE(Shown(5), bothShown);
        QCOMPARE(count->text(), u"2 из 3"_qs);
        QCOMPARE(Form().SelectedRow(5), 0);
        CheckListOnScreen(5);
        Press("{CTRL+SHIFT+Z}");  // ЛОБ again: it goes
        QCOMPARE(Shown(5), (QStringList{u"САД;цветы"_qs}));
        QCOMPARE(count->text(), u"1 из 3"_qs);
        CheckListOnScreen(5);
        Press("{CTRL+Z}");
        QCOMPARE(Shown(5), bothShown);
        // An entry typed that doesn't match stays in sight; its undo takes it away, and its redo
        // follows the bar.
        AddByKeys("лук{ENTER}овощ{ENTER}{ENTER}");
        QVERIFY(Shown(5).contains(u"ЛУК;овощ"_qs));
        QCOMPARE(count->text(), u"3 из 4"_qs);
        List(5)->setFocus();
        Press("{CTRL+Z}");
        Press("{CTRL+Y}");
        QCOMPARE(Shown(5), bothShown);
        QCOMPARE(count->text(), u"2 из 4"_qs);
        // The undo of a Delete: back in sight only when it matches.
        SelectWord(5, u"САД"_qs);
        for (const QString& shownBefore : {u"ДОМ;жильё"_qs, u"САД;цветы"_qs}) {
            Q_UNUSED(shownBefore);
        }
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(Shown(5), (QStringList{u"ДОМ;жильё"_qs}));
        Press("{CTRL+Z}");
        QCOMPARE(Shown(5), bothShown);
        QCOMPARE(count->text(), u"2 из 4"_qs);
        CheckListOnScreen(5);
    }

    // An import while the bar filters shows only what matches, and says how many it added out
    // of sight; its undo and redo follow the bar too. The other pages show all they hold.
    void anImportShowsWhatMatchesAndCountsTheRest() {
        AddWord(4, u"ЛОПАТ;инструмент");
        Pages()->setCurrentIndex(4);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        TypeFind(u"ат"_qs);
        // Five words of five letters, two of them («ворон», «кулик») without «ат» in word or
        // hint; one of three letters, one of seven.
        const QStringList matching = {u"ЛОПАТ;инструмент"_qs, u"САЛАТ;блюдо"_qs, u"ХАЛАТ;одежда"_qs,
                                      u"КОШКА;в заплатах"_qs};
        WriteBytes(Path("list.txt"), W(u"ворон,птица чёрная\nсалат,блюдо\nкулик,птица\n"
                                       u"халат,одежда\nкот,зверь\nсобачка,друг\n"
                                       u"кошка,в заплатах\n"));
        Form().infos = QStringList();
        AnswerModal(u"ImportDialog1"_qs,
                    [this](QWidget* modal) { ChoosePath(modal, Path("list.txt")); });
        Press("{CTRL+I}");
        ReturnToMainWindow();
        // Out of sight: «ворон» and «кулик» here, «кот» and «собачка» on their own pages, where
        // the text finds nothing either.
        QCOMPARE(Form().statusBar()->currentMessage(),
                 u"Добавлено: 7, пропущено: 0; не видно из-за поиска: 4"_qs);
        QCOMPARE(Shown(4), matching);
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"4 из 6"_qs);
        CheckListOnScreen(4);
        List(4)->setFocus();
        Press("{CTRL+Z}");
        QCOMPARE(Shown(4), (QStringList{u"ЛОПАТ;инструмент"_qs}));
        Press("{CTRL+Y}");
        QCOMPARE(Shown(4), matching);
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"4 из 6"_qs);
        CheckListOnScreen(4);
        // Another page shows what the text finds there: nothing.
        Pages()->setCurrentIndex(5);
        QCOMPARE(Shown(5), QStringList());
        // With the bar closed, an import says nothing of what it hides.
        Find<QLineEdit>("FindEdit1")->setFocus();
        Press("{ESC}");
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs}));
        AnswerModal(u"ImportDialog1"_qs,
                    [this](QWidget* modal) { ChoosePath(modal, Path("list.txt")); });
        Press("{CTRL+I}");
        ReturnToMainWindow();
        QCOMPARE(Form().statusBar()->currentMessage(), u"Добавлено: 7, пропущено: 0"_qs);
    }

    // An undo or redo of a step whose entry the filter hides still counts in the status bar
    // and marks the title.
    void changesOutOfSightAreCountedAndMarked() {
        AddWord(5, u"ЛЕС;кора");
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        AddByKeys("дом{ENTER}жильё{ENTER}{ENTER}");
        Doc().History().setClean();
        Press("{CTRL+F}");
        TypeFind(u"лес"_qs);
        QCOMPARE(Shown(5), (QStringList{u"ЛЕС;кора"_qs}));
        List(5)->setFocus();
        Press("{CTRL+Z}");  // the Add of ДОМ, out of sight
        QCOMPARE(Doc().Words().Count(5), 1);
        QCOMPARE(Find<QLabel>("Counts1")->text(), u"Слов: 1 · всего: 1"_qs);
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"1 из 1"_qs);
        QVERIFY(Form().isWindowModified());
        QVERIFY(Form().windowHandle()->title().startsWith(TForm1::Caption() + u'*'));
        Press("{CTRL+Y}");
        QCOMPARE(Find<QLabel>("Counts1")->text(), u"Слов: 2 · всего: 2"_qs);
        QVERIFY(!Form().isWindowModified());
    }

    // «Повторы» shows exactly the entries whose word stands more than once, after each command.
    void repeatsFollowEveryCommand() {
        for (const char16_t* entry : {u"КОТ;1", u"ДОМ;2", u"ЛЕС;3", u"ДОМ;4"}) {
            AddWord(5, entry);
        }
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        Find<QCheckBox>("Repeats1")->setChecked(true);
        QCOMPARE(Shown(5), (QStringList{u"ДОМ;2"_qs, u"ДОМ;4"_qs}));
        AddByKeys("кот{ENTER}5{ENTER}{ENTER}");  // a second КОТ: both come, before ДОМ
        QCOMPARE(Shown(5), (QStringList{u"КОТ;1"_qs, u"КОТ;5"_qs, u"ДОМ;2"_qs, u"ДОМ;4"_qs}));
        CheckListOnScreen(5);
        List(5)->selectRow(2);  // ДОМ;2
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(Shown(5), (QStringList{u"КОТ;1"_qs, u"КОТ;5"_qs}));  // the lone ДОМ goes
        List(5)->selectRow(1);  // КОТ;5 becomes ЛЕС: ЛЕС twice, КОТ alone
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}{BS}{BS}лес{ENTER}{ENTER}{ENTER}"); });
        Press("{ENTER}");
        ReturnToMainWindow();
        QCOMPARE(Shown(5), (QStringList{u"ЛЕС;3"_qs, u"ЛЕС;5"_qs}));
        Press("{CTRL+Z}");
        QCOMPARE(Shown(5), (QStringList{u"КОТ;1"_qs, u"КОТ;5"_qs}));
        Press("{CTRL+Z}");
        QCOMPARE(Shown(5), (QStringList{u"КОТ;1"_qs, u"КОТ;5"_qs, u"ДОМ;2"_qs, u"ДОМ;4"_qs}));
        Press("{CTRL+Z}");
        QCOMPARE(Shown(5), (QStringList{u"ДОМ;2"_qs, u"ДОМ;4"_qs}));
        CheckListOnScreen(5);
    }

    // In the find field the keys that edit text edit it; Down and Enter go to the list, its first
    // entry seen selected; the commands' other keys act on the dictionary.
    void theFindFieldsKeys() {
        for (const char16_t* entry : {u"КОТ;зверь", u"ДОМ;жильё", u"КОМ;снега"}) {
            AddWord(5, entry);
        }
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        TypeFind(u"ком"_qs);
        Press("{BS}");
        QCOMPARE(Find<QLineEdit>("FindEdit1")->text(), u"ко"_qs);
        Press("{CTRL+Z}");  // the field's text, not the dictionary
        QCOMPARE(Find<QLineEdit>("FindEdit1")->text(), u"ком"_qs);
        QCOMPARE(Doc().Words().Count(5), 3);
        Press("{HOME}{DEL}");
        QCOMPARE(Find<QLineEdit>("FindEdit1")->text(), u"ом"_qs);
        QCOMPARE(Doc().Words().Count(5), 3);
        QCOMPARE(Shown(5), (QStringList{u"ДОМ;жильё"_qs, u"КОМ;снега"_qs}));
        Press("{ENTER}");
        QCOMPARE(Focused(), List(5)->objectName());
        QCOMPARE(Form().SelectedRow(5), 1);  // ДОМ, the first seen
        Find<QLineEdit>("FindEdit1")->setFocus();
        Press("{DOWN}");
        QCOMPARE(Focused(), List(5)->objectName());
        Find<QLineEdit>("FindEdit1")->setFocus();
        AddByKeys("сом{ENTER}рыба{ENTER}{ENTER}");  // Insert from the field adds
        QCOMPARE(Doc().Words().Count(5), 4);
    }

    // A header click sorts what is seen by word, then the other way, then back to the file's
    // order; commands and undo act on the entries seen, and the file keeps its order.
    void headerClicksSortTheList() {
        for (const char16_t* entry : {u"КОТ;зверь", u"ДОМ;Жильё", u"ЕЛЬ;x", u"ЛЕС;ёлки"}) {
            AddWord(5, entry);
        }
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        QHeaderView* header = List(5)->horizontalHeader();
        const auto click = [&](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 10, 8));
        };
        click(0);
        QCOMPARE(Shown(5),
                 (QStringList{u"ДОМ;Жильё"_qs, u"ЕЛЬ;x"_qs, u"КОТ;зверь"_qs, u"ЛЕС;ёлки"_qs}));
        CheckListOnScreen(5);
        click(0);
        QCOMPARE(Shown(5).first(), u"ЛЕС;ёлки"_qs);
        click(0);
        QCOMPARE(Shown(5),
                 (QStringList{u"КОТ;зверь"_qs, u"ДОМ;Жильё"_qs, u"ЕЛЬ;x"_qs, u"ЛЕС;ёлки"_qs}));
        click(1);  // by hint: Latin first, ё beside е, case ignored
        QCOMPARE(Shown(5),
                 (QStringList{u"ЕЛЬ;x"_qs, u"ЛЕС;ёлки"_qs, u"ДОМ;Жильё"_qs, u"КОТ;зверь"_qs}));
        // Delete what is seen second, add one more, undo both: each at its place.
        List(5)->selectRow(1);
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(5), 3);
        QVERIFY(!Shown(5).contains(u"ЛЕС;ёлки"_qs));
        AddByKeys("сом{ENTER}аквариум{ENTER}{ENTER}");
        QCOMPARE(Shown(5).at(1), u"СОМ;аквариум"_qs);
        Press("{CTRL+Z}");
        Press("{CTRL+Z}");
        QCOMPARE(Shown(5),
                 (QStringList{u"ЕЛЬ;x"_qs, u"ЛЕС;ёлки"_qs, u"ДОМ;Жильё"_qs, u"КОТ;зверь"_qs}));
        QCOMPARE(Form().SelectedRow(5), 3);  // ЛЕС, back and selected
        CheckListOnScreen(5);
        // Sorted and filtered at once.
        Press("{CTRL+F}");
        TypeFind(u"о"_qs);
        QCOMPARE(Shown(5), (QStringList{u"ДОМ;Жильё"_qs, u"КОТ;зверь"_qs}));
        // Saved: the file's order.
        AnswerModal(u"SaveDialog1"_qs,
                    [this](QWidget* modal) { ChoosePath(modal, Path("sorted.tvg")); });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        Doc().Words().ClearAll();
        Form().OpenFile(Path("sorted.tvg"));
        QCOMPARE(Doc().Words().Get(5, 0), W(u"КОТ;зверь"));
        QCOMPARE(Doc().Words().Get(5, 3), W(u"ЛЕС;ёлки"));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<FindTest>(argc, argv);
}

#include "FindTest.moc"
