#pragma once

// An editor of the recovery tests: its dictionary, history, journal and commands, and a window
// that answers as scripted.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QFile>
#include <QString>

#include "DictionaryCommands.h"
#include "TestText.h"
#include "WorkJournal.h"

// A window that answers questions as scripted, gives the dialog its words and records messages.
class ScriptedWindow : public WindowOperations {
public:
    PageIndex page = 5;
    int selected = -1;
    std::deque<Answer> answers;
    std::deque<std::string> words;  // "WORD;hint" for each dialog shown
    std::deque<QString> savePaths;
    QString importPath;                // what the import dialog chooses (empty: nothing)
    Answer unscripted = Answer::None;  // the answer once `answers` is used up
    std::vector<QString> questions;
    std::vector<QString> infos;
    std::vector<QString> shown;  // the questions and messages, in the order they came

    PageIndex CurrentPageIndex() const override { return page; }
    int SelectedRow(PageIndex) const override { return selected; }
    void FocusList(PageIndex) override {}
    void SetCommandEnabled(CommandControl, bool) override {}
    std::optional<QString> ChooseOpenFile() override { return std::nullopt; }
    std::optional<QString> ChooseSaveFile() override {
        if (savePaths.empty()) {
            return std::nullopt;
        }
        QString path = savePaths.front();
        savePaths.pop_front();
        return path;
    }
    std::optional<QString> ChooseImportFile() override {
        return importPath.isEmpty() ? std::nullopt : std::optional<QString>(importPath);
    }
    bool FileExists(const QString& path) const override { return QFile::exists(path); }
    bool RunWordDialog(WordFields& fields) override {
        if (words.empty()) {
            return false;
        }
        const SplitWord split = SplitEntry(words.front());
        fields.word = std::string(split.word);
        fields.hint = std::string(split.hint);
        words.pop_front();
        return true;
    }
    void CloseMainWindow() override {}
    void ShowAboutBox() override {}
    void ShowInfo(const QString& text) override {
        infos.push_back(text);
        shown.push_back(text);
    }
    bool ShowLineProblem(const QString& text) override {
        infos.push_back(text);
        return true;
    }
    Answer AskYesNo(const QString& text) override {
        questions.push_back(text);
        shown.push_back(text);
        if (answers.empty()) {
            return unscripted;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowEntry(PageIndex, int) override {}
};

// One editor: its dictionary, history, journal and commands.
struct Editor {
    explicit Editor(const QByteArray& folder)
        : journal(folder, [this](const QString& text) { problems.push_back(text); }),
          commands(dictionary, state, window) {
        commands.SetJournal(&journal);
        commands.FormCreate();
    }
    Dictionary dictionary;
    CommandState state;
    ScriptedWindow window;
    std::vector<QString> problems;
    WorkJournal journal;
    DictionaryCommands commands;

    void Add(std::u16string_view entry) {
        window.words.push_back(W(entry));
        commands.Add1Click();
    }
    void Change(int row, std::u16string_view entry) {
        window.selected = row;
        window.words.push_back(W(entry));
        commands.Change1Click();
    }
    void Delete(int row) {
        window.selected = row;
        window.answers.push_back(Answer::Yes);
        commands.Del1Click();
    }
};
