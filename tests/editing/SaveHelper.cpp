// Saves a dictionary of N entries over PATH through the Save command, for the save fault tests
// to run under a fault of their choosing. Exit status: 0 saved and the work counted as saved;
// 3 the save failed with "Не могу создать файл!" and the work still counts as unsaved; 4 any
// other outcome. Writes nothing to standard output or error on its own.

#include <cstdlib>
#include <string>

#include <QFileInfo>

#include "DictionaryCommands.h"
#include "DictionaryFile.h"

namespace {

class Window : public WindowOperations {
public:
    QString path;
    int infos = 0;
    bool onlyCreateMessage = true;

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
        onlyCreateMessage = onlyCreateMessage && text == CannotCreateFileMessage();
    }
    bool ShowLineProblem(const QString& text) override {
        ShowInfo(text);
        return true;
    }
    Answer AskYesNo(const QString&) override { return Answer::Yes; }
    void ShowEntry(PageIndex, int) override {}
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        return 4;
    }
    Dictionary dictionary;
    const long entries = std::strtol(argv[2], nullptr, 10);
    const std::string hint(40, 'h');
    for (long i = 0; i < entries; ++i) {
        std::string word(13, '\xC0');
        word[static_cast<std::size_t>(i % 13)] = static_cast<char>(0xC0 + i % 32);
        dictionary.Append(0, JoinEntry(word, hint));
    }
    Window window;
    window.path = QString::fromLocal8Bit(argv[1]);
    CommandState state;
    state.history.resetClean();  // unsaved work
    DictionaryCommands commands(dictionary, state, window);
    const bool saved = commands.Save1Click();
    if (saved && !state.Modified() && window.infos == 0) {
        return 0;
    }
    if (!saved && state.Modified() && window.infos == 1 && window.onlyCreateMessage) {
        return 3;
    }
    return 4;
}
