#pragma once

#include <functional>
#include <string_view>

#include <QDialog>
#include <QLineEdit>
#include <QString>

#include "DictionaryFile.h"
#include "WindowOperations.h"

#include <QValidator>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QPushButton;
class SpellingService;

// Keeps a line edit to the characters it may hold, whatever way text reaches it: typing,
// pasting, dropping, undoing. Only the part that a change inserted is judged, the rest having
// been judged when it came in: `keep` maps each inserted character to what the field holds, or
// to nothing, and the insertion is cut so that the text stays within `*maxLength` if given.
class FieldFilter : public QValidator {
    Q_OBJECT
public:
    using Keep = std::optional<QChar> (*)(QChar);
    FieldFilter(QLineEdit* edit, Keep keep, const int* maxLength);

    // Sets the field's text as it is, without judging it.
    void SetTextUnfiltered(const QString& text);
    State validate(QString& input, int& pos) const override;

private:
    QLineEdit* edit_;
    Keep keep_;
    const int* maxLength_;
    QString last_;  // the text before the change being judged
    bool bypass_ = false;
};

// A line edit that selects its whole text whenever the focus enters it other than by a mouse
// click: by Tab, Shift+Tab, a shortcut or the program.
class SelectingLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// The word entry dialog of Add and Change: a word of exactly RequiredLength Cyrillic letters,
// held in upper case, and a hint that may not be empty.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    // `showInfo` shows the dialog's messages.
    explicit TForm2(ShowInfoFn showInfo, QWidget* parent = nullptr);

    // Sets the two fields (Windows-1251 bytes) and RequiredLength.
    void SetFields(const WordFields& fields);
    // The two fields as Windows-1251 bytes, and RequiredLength.
    WordFields Fields() const;
    // Fills the dialog, shows it modally and, on OK, returns true with the user's entry.
    bool RunWordDialog(WordFields& fields);
    // Lets the dialog say which words the Russian dictionary does not know, when `spelling`
    // has a dictionary: lines (Label5) under the hint, and the dialog taller by them. Without
    // one the dialog stays as it is.
    void SetSpelling(SpellingService* spelling);

    // The one length, 3 to 13, that the word must have.
    int RequiredLength = 3;

    // Messages of the OK checks.
    static QString NoWordMessage();     // "Не введено слово!"
    static QString ShortWordMessage();  // "Не хватает длины слова!"
    static QString NoHintMessage();     // "Должна быть подсказка!"
    // The line shown while the typed word is already on its page: "уже есть: N".
    static QString RepeatsMessage(int count);
    // The spelling lines: "нет в словаре русского языка" for the word, "может быть: …" once
    // there are suggestions, and "в подсказке незнакомые: …" for the hint's words.
    static QString SpellingNote(bool wordUnknown, const QStringList& suggestions,
                                const QStringList& unknownHintWords);
    // The most hint words judged, within its first characters; a hint read from a file may
    // hold millions.
    static constexpr int kHintWordsChecked = 1000;
    static constexpr qsizetype kHintCharactersChecked = 16384;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void Edit1Change();
    // Key filters of the two fields: true when the key is used up here.
    bool Edit1KeyPress(QKeyEvent* event);
    bool Edit2KeyPress(QKeyEvent* event);
    void Button1Click();
    void UpdateCounter();
    void UpdateSpelling();
    void Suggested(const std::string& word, const std::vector<std::string>& suggestions);
    QStringList UnknownHintWords();

    // Found by these object names in tests.
    QLabel* Label1;
    SelectingLineEdit* Edit1;
    QLabel* Label2;
    SelectingLineEdit* Edit2;
    QPushButton* Button1;
    QLabel* Label3;
    QPushButton* Button2;
    QLabel* Label4;            // «уже есть: N» while the word is already on its page
    QLabel* Label5 = nullptr;  // the spelling line, while there is a dictionary
    std::function<int(std::string_view)> repeats_;
    std::function<void()> prepareRepeats_;
    SpellingService* spelling_ = nullptr;
    std::string askedFor_;  // the word whose suggestions were asked for last
    std::string suggestedFor_;
    QStringList suggestions_;
    std::unordered_map<std::string, bool> hintWords_;  // the hint words judged so far

    ShowInfoFn showInfo_;
    FieldFilter* wordFilter_;
    FieldFilter* hintFilter_;
};
