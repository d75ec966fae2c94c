/*
 * Checks that a model built over a word list reports each change of the list to its views by the
 * right signal, and splits an entry into a word column and a hint column. The list is changed
 * directly, never through the model, and signal spies record what the model emits.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "Dictionary.h"
#include "TestText.h"
#include "WordListModel.h"

class WordListModelTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheListRowByRow() {
        WordList list;
        WordListModel model(list);
        // Checks the model's consistency at every signal from here on and fails the test on a
        // breach, so it is attached before the first change.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies are never cleared, so the counts expected below add up over the whole test.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        list.Append(W(u"КОТ;зверь;домашний"));
        list.Append(W(u"ДОМ;жильё"));
        QCOMPARE(inserted.count(), 2);
        // The arguments of rowsInserted are the parent, the first row and the last row.
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);  // one row, at the end
        QCOMPARE(inserted.at(1).at(2).toInt(), 1);
        QCOMPARE(model.rowCount(), 2);
        // The hint column shows the whole hint, semicolons included.
        QCOMPARE(model.index(0, 0).data().toString(), u"КОТ"_qs);
        QCOMPARE(model.index(0, 1).data().toString(), u"зверь;домашний"_qs);

        list.Replace(1, W(u"ЛЕС;деревья"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.index(1, 1).data().toString(), u"деревья"_qs);

        list.Remove(0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model.index(0, 0).data().toString(), u"ЛЕС"_qs);

        WordList loaded;
        for (int i = 0; i < 1000; ++i) {
            loaded.Append(W(u"РОМ;") + std::to_string(i));
        }
        list.AppendAll(std::move(loaded));
        QCOMPARE(inserted.count(), 3);  // a whole file's records arrive as one range
        // ЛЕС alone is left at row 0, so the 1000 records take rows 1 to 1000.
        QCOMPARE(inserted.at(2).at(2).toInt(), 1000);
        QCOMPARE(model.rowCount(), 1001);

        list.Clear();
        // Clearing is announced as a reset, not as removed rows.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), u"Слово"_qs);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u"Подсказка"_qs);
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    }

    // With no semicolon to split at, the word column is empty and the whole text goes to the hint
    // column.
    void anEntryWithoutSemicolonShowsAsAHint() {
        WordList list;
        WordListModel model(list);
        list.Append("text");
        QCOMPARE(model.index(0, 0).data().toString(), QString());
        QCOMPARE(model.index(0, 1).data().toString(), u"text"_qs);
    }
};

QTEST_MAIN(WordListModelTest)
#include "WordListModelTest.moc"
