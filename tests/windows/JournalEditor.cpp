// An editor for the journal's tests: it adds the words given on its command line through the Add
// command, says "ready" and runs until it is killed.

#include <QAction>
#include <QApplication>
#include <QTabWidget>

#include <cstdio>

#include "Cp1251.h"
#include "Document.h"
#include "Unit1.h"

namespace {

class ScriptedForm : public TForm1 {
public:
    ScriptedForm(Document& document, QStringList words) : TForm1(document), words_(words) {}
    bool RunWordDialog(WordFields& fields) override {
        if (words_.isEmpty()) {
            return false;
        }
        const QStringList parts = words_.takeFirst().split(u';');
        fields.word = EncodeCp1251(parts[0]).value_or(std::string());
        fields.hint = EncodeCp1251(parts[1]).value_or(std::string());
        return true;
    }

private:
    QStringList words_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QStringList words = QApplication::arguments().mid(1);
    for (QString& word : words) {
        word = QString::fromUtf8(QByteArray::fromHex(word.toLatin1()));
    }
    Document document;
    ScriptedForm form(document, words);
    form.show();
    QAction* add = form.findChild<QAction*>(QStringLiteral("Add1"));
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    for (const QString& word : words) {
        // On the page of the word's length, as the user would add it.
        pages->setCurrentIndex(PageIndexForWordLength(word.indexOf(u';')).value_or(0));
        add->trigger();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
