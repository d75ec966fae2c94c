// Hints as they show and come back (long ones, control bytes, semicolons), and a list of more rows
// than pixels.

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>

#include <climits>

#include "MainWindowFixture.h"
#include "WordListModel.h"

// Checks what a word list shows of hints and rows out of the ordinary, and what the document and
// its file keep of them. Entries go in as WORD;hint, straight into the document's words or by way
// of a file, and are read back as text from the list's model, as pixels from the screen, and whole
// from the change dialog or the saved file. The last test does without the main window's lists: it
// sets up a list view of its own over a model that claims INT_MAX rows.
class HintsAndHugeListsTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void hintWithSemicolonsIsShownWhole() {
        AddWord(4, u"САЛАТ;блюдо; холодное;летнее");
        const QAbstractItemModel* model = List(4)->model();
        // The first semicolon alone parts the word from its hint; the later ones, and the space
        // after one of them, stay in the hint.
        QCOMPARE(model->index(0, 0).data().toString(), u"САЛАТ"_qs);
        QCOMPARE(model->index(0, 1).data().toString(), u"блюдо; холодное;летнее"_qs);
    }

    void hintsShowWholeOnTheirLine() {
        // Control bytes read from a file show as marks, and what follows them shows too.
        AddWord(5, std::u16string_view(u"КОТ;a"));
        Doc().Words().Append(5, W(u"КОТ;a") + "\n" + "b\tc\x7f");
        Pages()->setCurrentIndex(5);
        const QAbstractItemModel* model = List(5)->model();
        // 0x0A shows as U+240A and 0x09 as U+2409, the code plus 0x2400; 0x7F is outside that run
        // and has its mark at U+2421.
        QCOMPARE(model->index(1, 1).data().toString(), u"a\u240Ab\u2409c\u2421"_qs);
        WordListView* list = List(5);
        QTest::qWait(20);
        const QImage screen = OnScreen(list->viewport());
        const QRect hintOf0 = list->visualRect(model->index(0, 1));
        const QRect hintOf1 = list->visualRect(model->index(1, 1));
        // Both hints begin with "a", so equal pictures would mean that drawing stopped at the
        // first control byte.
        QVERIFY(screen.copy(hintOf0) != screen.copy(hintOf1));
    }

    // A hint of megabytes reaches the list only as far as a screen could show it, and the cut
    // never shows: the row looks as one whose hint just fills its column.
    void aLongHintIsDrawnOnlyAsFarAsItShows() {
        // 0xE0 is "а" in Windows-1251, one byte to a letter, so this hint has ten million letters.
        const std::string hint(10'000'000, '\xE0');
        Doc().Words().Append(0, W(u"АБВГДЕЖЗИЙКЛМ;") + hint);
        // The row to compare with: 200 letters are already wider than the hint column, which is
        // checked below, so both rows should fill it alike.
        Doc().Words().Append(0, W(u"АБВГДЕЖЗИЙКЛМ;") + std::string(200, '\xE0'));
        WordListView* list = List(0);
        const QAbstractItemModel* model = list->model();
        const QString shown = model->index(0, 1).data().toString();
        QCOMPARE(shown, QString(shown.size(), u'а'));  // its beginning
        // The cut has a bound on each side: no longer than kShownCharacters, yet wider than the
        // whole virtual desktop, so its end can't come into sight however wide the window grows.
        QVERIFY(shown.size() <= WordListModel::kShownCharacters);
        QVERIFY(list->fontMetrics().horizontalAdvance(shown) >
                list->screen()->virtualGeometry().width());
        QVERIFY(list->fontMetrics().horizontalAdvance(model->index(1, 1).data().toString()) >
                list->horizontalHeader()->sectionSize(1));
        QTest::qWait(20);
        const QImage screen = OnScreen(list->viewport());
        QCOMPARE(screen.copy(list->visualRect(model->index(0, 1))),
                 screen.copy(list->visualRect(model->index(1, 1))));
        // The dialog still gets all of it.
        Select(0, 0);
        QString inDialog;
        AnswerModal(u"Form2"_qs, [&](QWidget* modal) {
            inDialog = modal->findChild<QLineEdit*>(u"Edit2"_qs)->text();
            modal->close();
        });
        Press("{ENTER}");
        ReturnToMainWindow();
        QCOMPARE(inDialog.size(), qsizetype{10'000'000});
    }

    void aLongHintComesBackWholeThroughChangeAndSave() {
        // 0xFF is "я" in Windows-1251. The "end" after 40000 of them would be missing if the hint
        // were cut anywhere on its way.
        const std::string hint = std::string(40000, '\xFF') + "end";
        const QString path = Path("long.tvg");
        // In the file each line is scrambled by itself, the first being OK, and a comma stands
        // between word and hint where the document has a semicolon.
        WriteBytes(path, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,") + hint) + "\r\n");
        Form().chooseOpenFile = [path] { return std::optional<QString>(path); };
        Press("{CTRL+O}");
        ReturnToMainWindow();
        Select(5, 0);
        // One backspace empties the word field, whose text is selected; the first Enter then goes
        // on to the hint, which is left as it is.
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}дом{ENTER}{ENTER}{ENTER}"); });
        Press("{ENTER}");
        ReturnToMainWindow();
        AnswerModal(u"SaveDialog1"_qs, [path](QWidget* modal) {
            // The path is that of the file just opened, so the save asks before it overwrites;
            // this answer must be ready before the path is chosen.
            AnswerModal(u"AskYesNo"_qs, [](QWidget* box) { Click(box, QMessageBox::Yes); });
            ChoosePath(modal, path);
        });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        QVERIFY(ReadBytes(path) ==
                ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ДОМ,") + hint) + "\r\n");
    }

    void aHugeListIsAddressedWhole() {
        // More rows than rows times their height fits in an int.
        class Rows final : public QAbstractTableModel {
        public:
            int rowCount(const QModelIndex& parent) const override {
                return parent.isValid() ? 0 : INT_MAX;
            }
            int columnCount(const QModelIndex& parent) const override {
                return parent.isValid() ? 0 : 2;
            }
            QVariant data(const QModelIndex& index, int role) const override {
                return role == Qt::DisplayRole ? QVariant(QString::number(index.row()))
                                               : QVariant();
            }
        } model;
        WordListView list(50);
        list.resize(345, 325);
        list.setModel(&model);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_End);
        // Rows count from 0, so the last of INT_MAX rows is INT_MAX - 1.
        QCOMPARE(list.SelectedRow(), INT_MAX - 1);
        const QRect last = list.visualRect(model.index(INT_MAX - 1, 0));
        QVERIFY(list.viewport()->rect().contains(last));
        QCOMPARE(list.indexAt(last.center()).row(), INT_MAX - 1);
        // The scroll bar counts rows, not pixels: the last top row plus the rows of one page make
        // the row count. With a page of 10, the maximum would be INT_MAX - 10.
        QCOMPARE(list.verticalScrollBar()->maximum() + list.verticalScrollBar()->pageStep(),
                 INT_MAX);
        const QRect first = list.visualRect(model.index(0, 0));
        QVERIFY(first.bottom() < 0);  // far above, not wrapped around into view
        QTest::keyClick(&list, Qt::Key_Home);
        QCOMPARE(list.SelectedRow(), 0);
        QVERIFY(list.viewport()->rect().contains(list.visualRect(model.index(0, 0))));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<HintsAndHugeListsTest>(argc, argv);
}

#include "HintsAndHugeListsTest.moc"
