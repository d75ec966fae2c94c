// The word lists as assistive technology reads them.

#include <QAccessible>

#include "MainWindowFixture.h"

class AccessibilityTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void theListsSpeakToAssistiveTechnology() {
        // The name, role and table below are asked of this one interface, so a null here ends the
        // test before it is used.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(List(0));
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::Table);
        QCOMPARE(list->text(QAccessible::Name), u"13 букв"_qs);
        QAccessibleTableInterface* table = list->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->columnDescription(0), u"Слово"_qs);
        QCOMPARE(list->child(1)->role(), QAccessible::ColumnHeader);
        QCOMPARE(list->child(1)->text(QAccessible::Name), u"Подсказка"_qs);

        // Both words have 13 letters, to suit the "13 букв" list. They are typed in lower case and
        // shown in capitals, as the check of cell (0, 0) proves.
        AddByKeys("абвгдежзийклм{ENTER}первая{ENTER}{ENTER}");
        AddByKeys("нопрстуфхцчшщ{ENTER}вторая{ENTER}{ENTER}");
        QCOMPARE(table->rowCount(), 2);
        QAccessibleInterface* cell = table->cellAt(1, 1);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), u"вторая"_qs);
        QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), u"АБВГДЕЖЗИЙКЛМ"_qs);
        // Children are numbered row by row with the header first, so row 1, column 1 of two
        // columns is 2 + 1 * 2 + 1 = 5. The next check goes the other way, from 5 back to the same
        // cell.
        QCOMPARE(list->indexOfChild(cell), 2 * 2 + 1);  // after the header's two cells
        QCOMPARE(list->child(2 * 2 + 1), cell);
        QCOMPARE(cell->tableCellInterface()->rowIndex(), 1);
        QVERIFY(cell->rect().isValid());
        QCOMPARE(list->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);

        // The id is kept because the interface itself may not outlive its row. A lookup by id
        // gives null once the cell is gone.
        const QAccessible::Id cellId = QAccessible::uniqueId(cell);
        Select(0, 1);
        QCOMPARE(table->selectedRows(), QList<int>{1});
        QVERIFY(table->cellAt(1, 0)->state().selected);
        QVERIFY(!table->cellAt(0, 0)->state().selected);

        // The answer is arranged before the key is pressed, because the question comes up in the
        // course of deleting.
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(table->rowCount(), 1);
        QVERIFY(!QAccessible::accessibleInterface(cellId));  // the removed row's cell is gone
        QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Name), u"первая"_qs);
        // One row is left, so row 1 is now out of range and must give no cell, not a stale one.
        QVERIFY(!table->cellAt(1, 0));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<AccessibilityTest>(argc, argv);
}

#include "AccessibilityTest.moc"
