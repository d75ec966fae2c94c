// Undo and redo of Add, Change and Delete, by keys, menu and popup.

#include "MainWindowFixture.h"

// One script for all three commands: do it, then undo and redo it three times, each time by
// another route where there is one, comparing the whole list with the one before or after the
// command.
class UndoTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void undoAndRedoEveryCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("row");  // the step's row, selected after undo and redo
        QTest::newRow("Add") << u"add"_qs << u"добавление слова"_qs
                             << QStringList{u"КОТ;зверь"_qs, u"ДОМ;жильё"_qs, u"ЛЕС;деревья"_qs,
                                            u"СОК;питьё"_qs}
                             << 3;
        QTest::newRow("Change") << u"change"_qs << u"изменение слова"_qs
                                << QStringList{u"КОТ;зверь"_qs, u"ЛУК;овощ"_qs, u"ЛЕС;деревья"_qs}
                                << 1;
        QTest::newRow("Delete") << u"delete"_qs << u"удаление слова"_qs
                                << QStringList{u"КОТ;зверь"_qs, u"ЛЕС;деревья"_qs} << 1;
    }

    void undoAndRedoEveryCommand() {
        QFETCH(QString, command);
        QFETCH(QString, step);
        QFETCH(QStringList, after);
        QFETCH(int, row);
        // These go into the list without a history step, so Undo is still disabled below and the
        // command under test is the only step.
        for (const char16_t* entry : {u"КОТ;зверь", u"ДОМ;жильё", u"ЛЕС;деревья"}) {
            AddWord(5, entry);
        }
        const QStringList before = Shown(5);
        QVERIFY(!Action("Undo1")->isEnabled() && !Action("Redo1")->isEnabled());
        QCOMPARE(Action("Undo1")->text(), u"&Отменить"_qs);
        // Row 1, ДОМ;жильё, is the entry that Change and Delete act on; Add appends after ЛЕС
        // whatever is selected.
        Select(5, 1);
        ReturnToMainWindow();
        if (command == u"add") {
            AddByKeys("сок{ENTER}питьё{ENTER}{ENTER}");
        } else if (command == u"change") {
            // The answer is set up before the key that opens the dialog. The typed word replaces
            // ДОМ, giving ЛУК;овощ.
            AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}лук{ENTER}овощ{ENTER}{ENTER}"); });
            Press("{ENTER}");
            ReturnToMainWindow();
        } else {
            AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
            Press("{DEL}");
            ReturnToMainWindow();
        }
        QCOMPARE(Shown(5), after);
        QVERIFY(Doc().Modified());
        QVERIFY(Action("Undo1")->isEnabled());
        // The menu text names the step that would be undone, as in "&Отменить добавление слова";
        // with no step it is the bare verb.
        QCOMPARE(Action("Undo1")->text(), u"&Отменить "_qs + step);

        // Undo from another page, by its key: the step's page comes back with its row.
        Pages()->setCurrentIndex(0);
        Press("{CTRL+Z}");
        QCOMPARE(Shown(5), before);
        QCOMPARE(Pages()->currentIndex(), 5);
        // The step's row may be gone after the undo, and then the last row is selected. Undoing
        // Add has row 3 but three entries left, so min(3, 2) gives row 2; redoing it has four
        // entries and selects row 3.
        QCOMPARE(List(5)->SelectedRow(), std::min(row, static_cast<int>(before.size()) - 1));
        QVERIFY(!Doc().Modified());  // back where it started
        QVERIFY(!Action("Undo1")->isEnabled());
        QCOMPARE(Action("Redo1")->text(), u"&Повторить "_qs + step);
        CheckListOnScreen(5);

        // Redo from the popup menu, then undo and redo again by the other keys.
        Pages()->setCurrentIndex(0);
        // The popup's Redo is found by its position, so an item inserted before it would make this
        // trigger another command.
        Popup()->actions().at(5)->trigger();
        QCOMPARE(Shown(5), after);
        QCOMPARE(Pages()->currentIndex(), 5);
        QCOMPARE(List(5)->SelectedRow(), std::min(row, static_cast<int>(after.size()) - 1));
        QVERIFY(Doc().Modified());
        Action("Undo1")->trigger();  // the menu item
        QCOMPARE(Shown(5), before);
        Press("{CTRL+SHIFT+Z}");
        QCOMPARE(Shown(5), after);
        Press("{CTRL+Z}");
        Press("{CTRL+Y}");
        QCOMPARE(Shown(5), after);
        // The only step is done again, so nothing is left to redo and the menu text loses the
        // step's name.
        QVERIFY(!Action("Redo1")->isEnabled());
        QCOMPARE(Action("Redo1")->text(), u"&Повторить"_qs);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<UndoTest>(argc, argv);
}

#include "UndoTest.moc"
