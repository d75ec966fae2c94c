#include "Unit2.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QValidator>

#include <limits>
#include <utility>

#include "Cp1251.h"
#include "Dictionary.h"
#include "ProgramFont.h"
#include "Speller.h"
#include "SpellingService.h"

namespace {

// The Windows-1251 code of a typed key as the key filters judge it; -1 when the key types no
// character (arrows, Delete, Home...) or one outside the encoding.
int TypedCode(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Delete:
            return -1;
        default:
            break;
    }
    const QString text = event->text();
    if (text.size() != 1) {
        return text.isEmpty() ? -1 : 0x100;  // several characters: judged as not a letter
    }
    const std::optional<unsigned char> code = UnicodeToCp1251(text.at(0).unicode());
    return code ? *code : 0x100;
}

bool IsControlCode(int code) {
    return code >= 0 && code < 0x20;
}

// A letter of the word, in upper case.
std::optional<QChar> KeepWordLetter(QChar ch) {
    const std::optional<unsigned char> code = UnicodeToCp1251(ch.unicode());
    if (!code || !IsLetter(*code)) {
        return std::nullopt;
    }
    const auto upper = static_cast<unsigned char>(IsUpperLetter(*code) ? *code : *code - 0x20);
    return QChar(*Cp1251ToUnicode(upper));
}

// A character that a hint may hold (see IsHintCode).
std::optional<QChar> KeepHintCharacter(QChar ch) {
    const std::optional<unsigned char> code = UnicodeToCp1251(ch.unicode());
    if (!code || !IsHintCode(*code)) {
        return std::nullopt;
    }
    return ch;
}

}  // namespace

FieldFilter::FieldFilter(QLineEdit* edit, Keep keep, const int* maxLength)
    : QValidator(edit), edit_(edit), keep_(keep), maxLength_(maxLength), last_(edit->text()) {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { last_ = text; });
}

void FieldFilter::SetTextUnfiltered(const QString& text) {
    bypass_ = true;
    edit_->setText(text);
    bypass_ = false;
}

QValidator::State FieldFilter::validate(QString& input, int& pos) const {
    if (bypass_) {
        return Acceptable;
    }
    const QString& old = last_;
    const qsizetype common = std::min(old.size(), input.size());
    qsizetype prefix = 0;
    while (prefix < common && old.at(prefix) == input.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < common - prefix &&
           old.at(old.size() - 1 - suffix) == input.at(input.size() - 1 - suffix)) {
        ++suffix;
    }
    QString inserted;
    for (qsizetype i = prefix; i < input.size() - suffix; ++i) {
        if (const std::optional<QChar> ch = keep_(input.at(i))) {
            inserted.append(*ch);
        }
    }
    if (maxLength_) {
        inserted.truncate(std::max<qsizetype>(0, *maxLength_ - prefix - suffix));
    }
    const QString result = input.left(prefix) + inserted + input.right(suffix);
    if (result != input) {
        input = result;
        pos = static_cast<int>(prefix + inserted.size());
    }
    return Acceptable;
}

void SelectingLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    switch (event->reason()) {
        case Qt::MouseFocusReason:
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            break;
        default:
            selectAll();
            break;
    }
}

QString TForm2::NoWordMessage() {
    return QStringLiteral("Не введено слово!");
}
QString TForm2::ShortWordMessage() {
    return QStringLiteral("Не хватает длины слова!");
}
QString TForm2::NoHintMessage() {
    return QStringLiteral("Должна быть подсказка!");
}

TForm2::TForm2(ShowInfoFn showInfo, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      showInfo_(std::move(showInfo)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Добавление слова"));
    setFont(ProgramFont());
    setFixedSize(265, 143);

    Label1 = new QLabel(QStringLiteral("Слово:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 29);
    Edit1 = new SelectingLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(80, 24, 176, 21);
    Label2 = new QLabel(QStringLiteral("Подсказка:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(8, 77);
    Edit2 = new SelectingLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(80, 72, 176, 21);
    // A line edit cuts what it holds at 32,767 characters unless told otherwise; a hint read
    // from a file may be longer and must come back whole.
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Edit2->setMaxLength(std::numeric_limits<int>::max());
    Button1 = new QPushButton(QStringLiteral("&Ок"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(6, 112, 75, 25);
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(80, 48, 176, 16);
    Label4->hide();
    Label3 = new QLabel(QStringLiteral("Label3"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(96, 116);
    Button2 = new QPushButton(QStringLiteral("О&тмена"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(184, 112, 75, 25);
    for (QLabel* label : {Label1, Label2, Label3}) {
        label->adjustSize();
    }

    // Neither button is the default: Enter clicks only the focused button (see eventFilter).
    for (QPushButton* button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->installEventFilter(this);
    }
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);

    wordFilter_ = new FieldFilter(Edit1, &KeepWordLetter, &RequiredLength);
    hintFilter_ = new FieldFilter(Edit2, &KeepHintCharacter, nullptr);
    Edit1->setValidator(wordFilter_);
    Edit2->setValidator(hintFilter_);
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);
    connect(Edit1, &QLineEdit::textChanged, this, &TForm2::Edit1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm2::SetFields(const WordFields& fields) {
    RequiredLength = fields.requiredLength;
    repeats_ = fields.repeats;
    prepareRepeats_ = fields.prepareRepeats;
    // What the commands put in is taken as it is: a hint read from a file keeps every byte.
    wordFilter_->SetTextUnfiltered(DecodeCp1251(fields.word));
    hintFilter_->SetTextUnfiltered(DecodeCp1251(fields.hint));
}

WordFields TForm2::Fields() const {
    // The field filters let in only what Windows-1251 can hold.
    return {EncodeCp1251(Edit1->text()).value_or(std::string()),
            EncodeCp1251(Edit2->text()).value_or(std::string()), RequiredLength};
}

bool TForm2::RunWordDialog(WordFields& fields) {
    SetFields(fields);
    const int result = exec();
    // What counts the repeats may hold a whole page's words: it is for this run only.
    repeats_ = {};
    prepareRepeats_ = {};
    if (result != QDialog::Accepted) {
        return false;
    }
    const WordFields entered = Fields();
    fields.word = entered.word;
    fields.hint = entered.hint;
    return true;
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
    // Once the dialog is on the screen, long before a word can be typed whole.
    QTimer::singleShot(0, this, [this] {
        if (prepareRepeats_) {
            std::exchange(prepareRepeats_, {})();
        }
    });
}

void TForm2::FormActivate() {
    UpdateCounter();
    Edit1->setFocus(Qt::OtherFocusReason);
    Edit1->selectAll();
}

void TForm2::UpdateCounter() {
    Label3->setText(QString::number(Edit1->text().size()) + QStringLiteral(" символов"));
    Label3->adjustSize();
    // A whole word that the page already holds is said so, and still taken.
    int repeats = 0;
    if (repeats_ && Edit1->text().size() == RequiredLength) {
        repeats = repeats_(EncodeCp1251(Edit1->text()).value_or(std::string()));
    }
    Label4->setText(RepeatsMessage(repeats));
    Label4->setVisible(repeats > 0);
    UpdateSpelling();
}

QString TForm2::RepeatsMessage(int count) {
    return QStringLiteral("уже есть: ") + QString::number(count);
}

void TForm2::Edit1Change() {
    UpdateCounter();
}

void TForm2::SetSpelling(SpellingService* spelling) {
    if (Label5 || !spelling || !spelling->Available()) {
        return;
    }
    spelling_ = spelling;
    // Three rows of text more between the hint and the buttons.
    setFixedSize(265, 191);
    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(8, 98, 249, 48);
    Label5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label5->hide();
    for (QWidget* widget : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2),
                            static_cast<QWidget*>(Label3)}) {
        widget->move(widget->x(), widget->y() + 48);
    }
    connect(spelling, &SpellingService::Ready, this, &TForm2::UpdateSpelling);
    connect(spelling, &SpellingService::Suggested, this, &TForm2::Suggested);
    connect(Edit2, &QLineEdit::textChanged, this, &TForm2::UpdateSpelling);
    UpdateSpelling();
}

QString TForm2::SpellingNote(bool wordUnknown, const QStringList& suggestions,
                             const QStringList& unknownHintWords) {
    QStringList parts;
    if (wordUnknown) {
        parts << QStringLiteral("нет в словаре русского языка");
        if (!suggestions.isEmpty()) {
            parts << QStringLiteral("может быть: ") + suggestions.join(u", ");
        }
    }
    if (!unknownHintWords.isEmpty()) {
        parts << QStringLiteral("в подсказке незнакомые: ") + unknownHintWords.join(u", ");
    }
    return parts.join(u'\n');
}

void TForm2::UpdateSpelling() {
    Speller* speller = spelling_ ? spelling_->Now() : nullptr;
    if (!Label5 || !speller) {
        return;  // still loading: Ready comes back here
    }
    bool wordUnknown = false;
    bool suggested = false;  // the suggestions in hand are for this word
    if (Edit1->text().size() == RequiredLength) {
        const std::string word = EncodeCp1251(Edit1->text()).value_or(std::string());
        wordUnknown = !speller->KnowsWord(word);
        suggested = word == suggestedFor_;
        if (wordUnknown && !suggested && word != askedFor_) {
            askedFor_ = word;
            spelling_->RequestSuggestions(word);  // they come when ready, by Suggested
        }
    }
    const QString note = SpellingNote(
        wordUnknown, wordUnknown && suggested ? suggestions_ : QStringList(), UnknownHintWords());
    // Each row cut to the line's width; the tip holds them whole.
    QStringList rows = note.split(u'\n');
    for (QString& row : rows) {
        row = Label5->fontMetrics().elidedText(row, Qt::ElideRight, Label5->width());
    }
    Label5->setText(rows.join(u'\n'));
    Label5->setToolTip(note);
    Label5->setVisible(!note.isEmpty());
}

void TForm2::Suggested(const std::string& word, const std::vector<std::string>& suggestions) {
    suggestedFor_ = word;
    suggestions_.clear();
    for (const std::string& suggestion : suggestions) {
        suggestions_ << DecodeCp1251(suggestion);
    }
    if (askedFor_ == word) {
        askedFor_.clear();
    }
    UpdateSpelling();
}

QStringList TForm2::UnknownHintWords() {
    // The hint's beginning only: one read from a file may hold megabytes, and every keystroke
    // in either field comes here.
    const QString text = Edit2->text();
    const bool cut = text.size() > kHintCharactersChecked;
    const std::optional<std::string> hint =
        EncodeCp1251(QStringView(text).left(kHintCharactersChecked));
    QStringList unknown;
    if (!hint) {
        return unknown;
    }
    std::vector<std::string_view> words = TextWords(*hint);
    if (cut && !words.empty() && words.back().end() == hint->data() + hint->size()) {
        words.pop_back();  // may go on past the cut
    }
    if (hintWords_.size() > 100000) {
        hintWords_.clear();
    }
    Speller* speller = spelling_->Now();
    int judged = 0;
    for (const std::string_view word : words) {
        if (++judged > kHintWordsChecked) {
            break;
        }
        auto [at, added] = hintWords_.try_emplace(std::string(word), false);
        if (added) {
            at->second = speller->KnowsTextWord(word);
        }
        if (!at->second) {
            const QString text = DecodeCp1251(word);
            if (!unknown.contains(text)) {
                unknown << text;
            }
            if (unknown.size() > 4) {
                unknown.back() = QStringLiteral("…");  // the line holds four
                break;
            }
        }
    }
    return unknown;
}

bool TForm2::Edit1KeyPress(QKeyEvent* event) {
    const int code = TypedCode(event);
    const qsizetype length = Edit1->text().size();
    if (code == 8 || code < 0) {
        return false;
    }
    if (code == 13) {
        if (length == RequiredLength) {
            Edit2->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    if (code <= 0xFF && IsLetter(static_cast<unsigned char>(code))) {
        if (length == RequiredLength) {
            return true;
        }
        if (!IsUpperLetter(static_cast<unsigned char>(code))) {
            // Typed in upper case straight away, as the field's own insertion: the field's
            // filter then has nothing to change, and its undo history keeps the keystroke.
            Edit1->insert(*KeepWordLetter(event->text().at(0)));
            return true;
        }
        return false;
    }
    // Tab, Esc and Ctrl shortcuts (copy, paste, undo) are the field's and the dialog's; they
    // type nothing themselves.
    return !IsControlCode(code);
}

bool TForm2::Edit2KeyPress(QKeyEvent* event) {
    if (TypedCode(event) == 13) {
        // Shown as a Tab would show it, with the focus frame: the next Enter confirms.
        setAttribute(Qt::WA_KeyboardFocusChange);
        Button1->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

void TForm2::Button1Click() {
    const QString word = Edit1->text();
    if (word.isEmpty()) {
        showInfo_(NoWordMessage());
    } else if (word.size() != RequiredLength) {
        showInfo_(ShortWordMessage());
    } else if (Edit2->text().isEmpty()) {
        showInfo_(NoHintMessage());
    } else {
        accept();
    }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == Edit1) {
        return Edit1KeyPress(key);
    }
    if (watched == Edit2) {
        return Edit2KeyPress(key);
    }
    if ((watched == Button1 || watched == Button2) && TypedCode(key) == 13) {
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
