// «Импорт…» and «Экспорт…» in the «Файл» menu, driven as a user does: the dialog, the words added
// as one step, the refused lines in one message, the text written as tvgtool dump writes it.

#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>

#include "MainWindowFixture.h"

// Writes word lists to files, imports them through the window's dialog and checks the outcome in
// the document's words, the status bar's counts and the messages kept in Form().infos. A test
// writes its file first, calls Import(), then reads the results. Words lie on pages by their
// length: three letters on page 5, five on page 4. Two tests also run tvgtool, to set its error
// text and its dump beside what the editor gives.
class ImportExportTest : public MainWindowFixture {
    Q_OBJECT

private:
    // Imports a file through Ctrl+I and its dialog; the messages are kept.
    void Import(const QString& path) {
        // A fresh list for each import, so a size checked afterwards counts this import's messages
        // and none of an earlier one in the same test.
        Form().infos = QStringList();
        // The answer is set up before the keys are pressed, as the dialog they open is modal.
        AnswerModal(u"ImportDialog1"_qs, [path](QWidget* modal) { ChoosePath(modal, path); });
        Press("{CTRL+I}");
        ReturnToMainWindow();
    }

private slots:
    void aWindows1251ListWithABadLine() {
        // In the dictionary before the import and no part of its undo step: it is the one word
        // left after Ctrl+Z.
        AddWord(5, u"КОТ;зверь");
        WriteBytes(Path("list.txt"), W(u"дом,жильё\nлес\nкот,в сапогах\nсалат,блюдо\n"));
        Import(Path("list.txt"));
        // «КОТ» from before, «ДОМ» and the second «КОТ»; «САЛАТ» went to page 4 and «лес», having
        // no comma, was refused. Hence 3 added and 1 skipped.
        QCOMPARE(Doc().Words().Count(5), 3);
        QCOMPARE(Doc().Words().Get(5, 1), W(u"ДОМ;жильё"));
        QCOMPARE(Doc().Words().Get(4, 0), W(u"САЛАТ;блюдо"));
        QCOMPARE(Form().statusBar()->currentMessage(), u"Добавлено: 3, пропущено: 1"_qs);
        QCOMPARE(Form().infos->size(), 1);
        const QString message = Form().infos->first();
        QVERIFY2(message.contains(u"list.txt:2: "_qs), qPrintable(message));
        // «КОТ» was there with another hint. The new entry is added all the same and is among the
        // 3; the message only mentions it.
        QVERIFY2(message.contains(u"Уже были в словаре: 1"_qs), qPrintable(message));
        QVERIFY(Form().isWindowModified());
        // One step: one Ctrl+Z takes all of it back, one Ctrl+Shift+Z brings it again.
        Pages()->setCurrentIndex(5);
        List(5)->setFocus();
        Press("{CTRL+Z}");
        // Both pages are summed because the import touched both: 3 + 1 entries before the undo, 1
        // after it.
        QCOMPARE(Doc().Words().Count(5) + Doc().Words().Count(4), 1);
        QVERIFY(!Form().isWindowModified());
        Press("{CTRL+SHIFT+Z}");
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"ДОМ;жильё"_qs, u"КОТ;в сапогах"_qs}));
        CheckListOnScreen(5);
        QCOMPARE(Action("Undo1")->text(), u"&Отменить импорт слов"_qs);
    }

    void aUtf8ListWithABomAndCrlfAndADictionaryMergedIn() {
        WriteBytes(Path("list.csv"),
                   "\xEF\xBB\xBF" +
                       QStringLiteral("рот,часть лица\r\nсом,рыба\r\n").toUtf8().toStdString());
        Import(Path("list.csv"));
        QCOMPARE(Doc().Words().Count(5), 2);
        // The exact match shows that neither the BOM stuck to the first word nor the CR to its
        // hint.
        QCOMPARE(Doc().Words().Get(5, 0), W(u"РОТ;часть лица"));
        QVERIFY(Form().infos->isEmpty());
        // A dictionary, known by its content whatever its name.
        WriteBytes(Path("other.txt"), ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ЖУК,x")) +
                                          "\r\n" + ScrambleText(W(u"ПАРУС,ветер")) + "\r\n");
        Import(Path("other.txt"));
        QCOMPARE(Doc().Words().Get(5, 2), W(u"ЖУК;x"));
        QCOMPARE(Doc().Words().Get(4, 0), W(u"ПАРУС;ветер"));
        // The dictionary's leading "OK" line counts neither as added nor as skipped.
        QCOMPARE(Form().statusBar()->currentMessage(), u"Добавлено: 2, пропущено: 0"_qs);
        // A file that is no text: said, nothing added.
        WriteBytes(Path("binary.txt"), std::string("\x00\x01\x02\x98", 4));
        Import(Path("binary.txt"));
        QCOMPARE(Form().infos->size(), 1);
        QVERIFY(Form().infos->first().contains(u"binary.txt"_qs));
        // Still «РОТ», «СОМ» and «ЖУК» from the two imports before.
        QCOMPARE(Doc().Words().Count(5), 3);
    }

    // Half of the 20000 lines are good: each round writes one word with its own number as the
    // hint, and one line to be refused.
    void tenThousandBadLinesMakeOneMessage() {
        std::string text;
        for (int i = 0; i < 10000; ++i) {
            text += W(u"кошка,") + std::to_string(i) + "\n";  // five letters... of 5: «кошка»
            text += W(u"котик") + "\n";                       // no comma
        }
        WriteBytes(Path("bad.txt"), text);
        Import(Path("bad.txt"));
        QCOMPARE(Form().infos->size(), 1);
        const QString message = Form().infos->first();
        // The message lists 10 of the 10000 refused lines and gives the rest as a number: 10000 -
        // 10 = 9990.
        QVERIFY2(message.contains(u"и ещё 9990"_qs), qPrintable(message));
        // Each listed line starts with the file's name, so counting the name counts the lines
        // listed.
        QCOMPARE(message.count(u"bad.txt:"_qs), 10);
        QCOMPARE(Doc().Words().Count(4), 10000);
        QCOMPARE(Form().statusBar()->currentMessage(), u"Добавлено: 10000, пропущено: 10000"_qs);
    }

    // A word with Ё is refused with what the user can do in the editor (tvgtool's --yo is no
    // option of the editor's); tvgtool names its option for the same file.
    void aWordWithYoIsRefusedWithWhatTheEditorLetsDo() {
        WriteBytes(Path("yo.txt"),
                   QStringLiteral("ёжики,звери\nЕЖИКИ,звери\nЛЁД,вода\n").toUtf8().toStdString());
        Import(Path("yo.txt"));
        // Only «ЕЖИКИ», spelt with «Е», gets in.
        QCOMPARE(Doc().Words().Count(4), 1);
        QCOMPARE(Form().infos->size(), 1);
        const QString message = Form().infos->first();
        for (const QString& line :
             {u"yo.txt:1: символ 1 слова, «ё» (0xb8), — буква «Ё», которой в словах словаря нет: "
              u"замените её в файле на «Е» и импортируйте файл снова"_qs,
              u"yo.txt:3: символ 2 слова, «Ё» (0xa8), — буква «Ё», которой в словах словаря нет: "
              u"замените её в файле на «Е» и импортируйте файл снова"_qs}) {
            // The message is split so that a whole line must match, not a part of one. The code in
            // brackets is the letter's Windows-1251 byte, though the file is UTF-8.
            QVERIFY2(message.split(u'\n').contains(line), qPrintable(message));
        }
        QVERIFY2(!message.contains(u"--"_qs), qPrintable(message));
        QProcess pack;
        pack.start(QString::fromUtf8(TVGTOOL),
                   QStringList{u"pack"_qs, Path("yo.txt"), u"-o"_qs, Path("yo.tvg")});
        QVERIFY(pack.waitForFinished(10000));
        QCOMPARE(pack.exitCode(), 1);
        const QString refused = QString::fromUtf8(pack.readAllStandardError());
        QVERIFY2(refused.contains(u"yo.txt:1: character 1 of the word, 'ё' (0xb8), is not a "
                                  u"Cyrillic letter (--yo turns it into 'Е')"_qs),
                 qPrintable(refused));
    }

    // `filter` is an index into the export dialog's name filters, `encoding` the arguments that
    // make tvgtool dump write the same encoding; with none it writes UTF-8.
    void anExportIsWhatTvgtoolDumpWrites_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("encoding");
        QTest::newRow("UTF-8") << 0 << QStringList();
        QTest::newRow("Windows-1251") << 1 << QStringList{u"--encoding"_qs, u"cp1251"_qs};
    }
    void anExportIsWhatTvgtoolDumpWrites() {
        QFETCH(int, filter);
        QFETCH(QStringList, encoding);
        // The awkward entries: a hint with a semicolon of its own, a word of 13 letters, and «ё»,
        // which a hint may have.
        for (const char16_t* entry : {u"КОТ;зверь; домашний", u"ДОМ;жильё", u"АБВГДЕЖЗИЙКЛМ;ё"}) {
            const std::string bytes = W(entry);
            // In Windows-1251 a letter is one byte, so the first semicolon's position is the
            // word's length: 3 for «КОТ;зверь; домашний».
            Doc().Words().Append(*PageIndexForWordLength(bytes.find(';')), bytes);
        }
        const QString saved = Path("saved.tvg") + QString::number(filter);
        const QString exported = Path("export.txt") + QString::number(filter);
        // Saved before the export because tvgtool reads the dictionary from disk; both outputs
        // must come from the same words.
        AnswerModal(u"SaveDialog1"_qs, [saved](QWidget* modal) { ChoosePath(modal, saved); });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        AnswerModal(u"ExportDialog1"_qs, [exported, filter](QWidget* modal) {
            auto* dialog = static_cast<QFileDialog*>(modal);
            // The filter decides the export's encoding, so it is selected before the path is
            // given.
            dialog->selectNameFilter(dialog->nameFilters().at(filter));
            ChoosePath(modal, exported);
        });
        Press("{CTRL+E}");
        ReturnToMainWindow();
        QProcess dump;
        dump.start(QString::fromUtf8(TVGTOOL), QStringList{u"dump"_qs, saved} + encoding);
        QVERIFY(dump.waitForFinished(10000));
        QCOMPARE(dump.exitCode(), 0);
        const std::string expected = dump.readAllStandardOutput().toStdString();
        // Compared as bytes, so the encoding and the line ends must agree too, not just the words.
        QCOMPARE(ReadBytes(exported), expected);
        QVERIFY(!Form().isWindowModified());  // the export changes neither mark nor file
        QCOMPARE(Doc().Path(), saved);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<ImportExportTest>(argc, argv);
}

#include "ImportExportTest.moc"
