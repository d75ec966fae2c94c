// Saves a dictionary of N entries (HelperDictionary.h, variant 0 unless told) over PATH through
// the Save command, for the save fault tests to run under a fault of their choosing:
//   save_helper PATH N [VARIANT [READY_FD]]
// READY_FD, when given, gets a byte once the dictionary is built, right before the save starts,
// and another once the save has returned.
// Exit status: 0 saved and the work counted as saved; 3 the save failed with "Не могу создать
// файл!" alone and the work still counts as unsaved; 5 the same with a reason on a line after
// it, which is written to standard output; 4 any other outcome.
//   save_helper --restore PATH
// puts back the old content of an interrupted save of PATH: 0 done, 1 none found, 2 failed.
// Writes nothing else to standard output or error on its own.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QFileInfo>

#include "DictionaryCommands.h"
#include "DictionaryFile.h"
#include "HelperDictionary.h"
#include "SafeFile.h"

namespace {

class Window : public WindowOperations {
public:
    QString path;
    int infos = 0;
    QString message;

    PageIndex CurrentPageIndex() const override { return 0; }
    int SelectedRow(PageIndex) const override { return -1; }
    void FocusList(PageIndex) override {}
    void SetCommandEnabled(CommandControl, bool) override {}
    std::optional<QString> ChooseOpenFile() override { return std::nullopt; }
    std::optional<QString> ChooseSaveFile() override { return path; }
    bool FileExists(const QString& p) const override { return QFileInfo::exists(p); }
    bool RunWordDialog(WordFields&) override { return false; }
    void CloseMainWindow() override {}
    void ShowAboutBox() override {}
    void ShowInfo(const QString& text) override {
        ++infos;
        message = text;
    }
    bool ShowLineProblem(const QString& text) override {
        ShowInfo(text);
        return true;
    }
    Answer AskYesNo(const QString&) override { return Answer::Yes; }
    void ShowEntry(PageIndex, int) override {}
};

int Restore(const char* path) {
    const std::optional<InterruptedSave> save = FindInterruptedSave(path);
    if (!save) {
        return 1;
    }
    return RestoreInterruptedSave(*save).ok ? 0 : 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--restore") == 0) {
        return Restore(argv[2]);
    }
    if (argc < 3 || argc > 5) {
        return 4;
    }
    Dictionary dictionary;
    FillHelperDictionary(dictionary, std::strtol(argv[2], nullptr, 10),
                         argc > 3 ? std::atoi(argv[3]) : 0);
    Window window;
    window.path = QString::fromLocal8Bit(argv[1]);
    CommandState state;
    state.history.resetClean();  // unsaved work
    DictionaryCommands commands(dictionary, state, window);
    if (argc > 4 && ::write(std::atoi(argv[4]), "s", 1) != 1) {
        return 4;
    }
    const bool saved = commands.Save1Click();
    if (argc > 4 && ::write(std::atoi(argv[4]), "e", 1) != 1) {
        return 4;
    }
    if (saved && !state.Modified() && window.infos == 0) {
        return 0;
    }
    if (saved || !state.Modified() || window.infos != 1) {
        return 4;
    }
    if (window.message == CannotCreateFileMessage()) {
        return 3;
    }
    const QString withReason = CannotCreateFileMessage() + u'\n';
    if (window.message.startsWith(withReason) && window.message.size() > withReason.size()) {
        std::fputs(window.message.mid(withReason.size()).toUtf8().constData(), stdout);
        return 5;
    }
    return 4;
}
