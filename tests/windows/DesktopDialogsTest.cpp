// The file dialogs as the desktop's own (a platform theme's, through Qt's native-dialog path):
// what each is given, what it returns, and that the commands behind them work with it as with
// Qt's own.

#include <QDir>
#include <QVariantMap>

#include "MainWindowFixture.h"

namespace {

QVariantMap Seen() {
    return qApp->property("tvgDesktopDialog.seen").toMap();
}

int TimesShown() {
    return qApp->property("tvgDesktopDialog.shown").toInt();
}

// The next dialog chooses `path` (none: it is cancelled), and `filter` when given.
void DialogAnswers(const QString& path, const QString& filter = QString()) {
    qApp->setProperty("tvgDesktopDialog.answer", path);
    qApp->setProperty("tvgDesktopDialog.filter", filter);
}

}  // namespace

class DesktopDialogsTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void theDesktopsDialogIsGivenWhatQtsIs_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("proposed");  // in the current folder; empty: nothing
        // What the dialog proposes after a choice: the name chosen, or (save, export) still the
        // new dictionary's, as nothing was saved.
        QTest::addColumn<bool>("remembers");
        QTest::newRow("open") << 0 << u"Открытие словаря"_qs
                              << QStringList{u"Словари Тивонга (*.tvg)"_qs, u"Все файлы (*)"_qs}
                              << false << QString() << true;
        QTest::newRow("save") << 1 << u"Сохранение словаря"_qs
                              << QStringList{u"Файлы словарей (*.tvg)"_qs, u"Все файлы (*)"_qs}
                              << true << u"slovar.tvg"_qs << false;
        QTest::newRow("import") << 2 << u"Импорт слов"_qs
                                << QStringList{u"Текстовые файлы (*.txt *.csv)"_qs,
                                               u"Словари Тивонга (*.tvg)"_qs, u"Все файлы (*)"_qs}
                                << false << QString() << true;
        QTest::newRow("export") << 3 << u"Экспорт всего словаря"_qs
                                << QStringList{u"Текст в UTF-8 (*.txt)"_qs,
                                               u"Текст в Windows-1251 (*.txt)"_qs}
                                << true << u"slovar.txt"_qs << false;
    }

    void theDesktopsDialogIsGivenWhatQtsIs() {
        QFETCH(int, dialog);
        QFETCH(QString, title);
        QFETCH(QStringList, filters);
        QFETCH(bool, save);
        QFETCH(QString, proposed);
        QFETCH(bool, remembers);
        const auto run = [this, dialog]() -> std::optional<QString> {
            switch (dialog) {
                case 0:
                    return Form().ChooseOpenFile();
                case 1:
                    return Form().ChooseSaveFile();
                case 2:
                    return Form().ChooseImportFile();
                default: {
                    const auto chosen = Form().ChooseExportFile();
                    return chosen ? std::optional(chosen->first) : std::nullopt;
                }
            }
        };
        const int shown = TimesShown();
        DialogAnswers(QString());
        QCOMPARE(run(), std::nullopt);
        QCOMPARE(TimesShown(), shown + 1);  // the desktop's, not Qt's own
        QVariantMap seen = Seen();
        QCOMPARE(seen[u"title"_qs].toString(), title);
        QCOMPARE(seen[u"filters"_qs].toStringList(), filters);
        QCOMPARE(seen[u"filter"_qs].toString(), filters.first());
        QCOMPARE(seen[u"save"_qs].toBool(), save);
        QCOMPARE(seen[u"confirmsOverwrite"_qs].toBool(), false);  // Save asks itself
        QCOMPARE(seen[u"defaultSuffix"_qs].toString(), QString());
        QCOMPARE(seen[u"directory"_qs].toString(), QDir::currentPath());
        QCOMPARE(seen[u"proposed"_qs].toString(),
                 proposed.isEmpty() ? QString() : QDir::current().filePath(proposed));

        // A name without a dot, in another folder: taken as it is, and its folder made the
        // current one.
        QVERIFY(QDir(dir_.path()).mkpath(u"sub"_qs));
        const QString chosen = Path("sub/my-dictionary");
        DialogAnswers(chosen, filters.last());
        QCOMPARE(run(), std::optional(chosen));
        QCOMPARE(QDir::currentPath(), Path("sub"));
        DialogAnswers(QString());
        QCOMPARE(run(), std::nullopt);
        seen = Seen();
        QCOMPARE(seen[u"proposed"_qs].toString(),
                 remembers ? chosen : QDir::current().filePath(proposed));
        QCOMPARE(seen[u"filter"_qs].toString(), filters.last());
    }

    void theExportsFilterIsItsEncoding() {
        DialogAnswers(Path("words.txt"), u"Текст в Windows-1251 (*.txt)"_qs);
        QCOMPARE(Form().ChooseExportFile(),
                 std::optional(std::pair(Path("words.txt"), TextEncoding::Cp1251)));
        DialogAnswers(Path("words.txt"), u"Текст в UTF-8 (*.txt)"_qs);
        QCOMPARE(Form().ChooseExportFile(),
                 std::optional(std::pair(Path("words.txt"), TextEncoding::Utf8)));
    }

    // Through the commands: Open takes a dictionary named without a dot, and Save onto an
    // existing file asks the program's own question, once.
    void openAndSaveWorkWithTheDesktopsDialog() {
        const QString noDot = Path("slovar");
        WriteBytes(noDot, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) + "\r\n");
        DialogAnswers(noDot);
        Press("{CTRL+O}");
        QTRY_COMPARE(Doc().Words().Count(5), 1);
        AddWord(5, u"ДОМ;жильё");
        DialogAnswers(noDot);
        QString seen;
        AnswerModal(
            u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); }, &seen);
        Press("{CTRL+S}");
        QTRY_COMPARE(seen, u"AskYesNo"_qs);
        ReturnToMainWindow();
        QCOMPARE(ReadBytes(noDot), ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) +
                                       "\r\n" + ScrambleText(W(u"ДОМ,жильё")) + "\r\n");
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<DesktopDialogsTest>(argc, argv, Dialogs::Desktop);
}

#include "DesktopDialogsTest.moc"
