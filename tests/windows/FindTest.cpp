// The find bar (Ctrl+F): filtering a page by word pattern and hint, «Повторы», the counts, commands
// on what is seen.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include "MainWindowFixture.h"

class FindTest : public MainWindowFixture {
    Q_OBJECT

private:
    static QString Grouped(int n) { return QLocale(QLocale::Russian, QLocale::Russia).toString(n); }

    int SelectedRowOf(PageIndex page) { return Form().SelectedRow(page); }

private slots:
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
};

int main(int argc, char* argv[]) {
    return RunWindowTests<FindTest>(argc, argv);
}

#include "FindTest.moc"
