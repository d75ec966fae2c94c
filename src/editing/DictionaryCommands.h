#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>
#include <QUndoStack>

#include "Dictionary.h"
#include "FileFingerprint.h"
#include "Journal.h"
#include "WindowOperations.h"

class WorkJournal;

// What the commands keep from one to the next: the history of the dictionary's changes (Add,
// Change and Delete, each one step; its clean state is the file as last started, opened or
// saved) and the file last opened or saved (empty when there is none). Unsaved work is any
// step away from the clean state: the history alone says so.
class CommandState : public QObject {
    Q_OBJECT
public:
    CommandState();

    // What a file was when last seen: another program's writing changes it.
    struct FileIdentity {
        bool exists = false;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, mtimeNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity IdentityOf(const QString& path);
    // The file as the editor opened or last saved it, and as it was when the user last chose to
    // keep the editor's version of it.
    FileIdentity seen;
    std::optional<FileIdentity> kept;

    QUndoStack history;

    // The file the dictionary belongs to; empty for a new one or one that could not be read.
    const QString& Path() const { return path_; }
    bool Modified() const { return !history.isClean(); }
    // The dictionary was replaced by another (New, Open) or now belongs to another file (a
    // save under a new name): emits replaced().
    void Replace(const QString& path);

signals:
    void replaced();
    // Follows the history's clean state, whatever changes it.
    void modifiedChanged(bool modified);

private:
    QString path_;
};

// The editor's commands, named after the main window's event handlers that run them. They
// change the dictionary and reach the screen only through WindowOperations.
class DictionaryCommands {
public:
    DictionaryCommands(Dictionary& dictionary, CommandState& state, WindowOperations& window);
    DictionaryCommands(const DictionaryCommands&) = delete;
    DictionaryCommands& operator=(const DictionaryCommands&) = delete;

    // Every step from here on is written to `journal` as it finishes (null: none), and each new
    // base (New, Open, Save) starts it anew.
    void SetJournal(WorkJournal* journal) { journal_ = journal; }
    // Start-up of the main window: nothing is unsaved yet.
    void FormCreate();
    // Start-up, once the window shows: the journals that editors gone without a normal end left
    // in `folder` hold work that was lost. Each is offered in turn (RecoveryQuestion); Yes
    // brings the work back, unsaved, its steps on the history: onto the file it was done on
    // when the file is as the journal knew it, else into a new dictionary. Answered, the journal
    // goes; what of it could not be read or applied is named in one message.
    void RecoverLostWork(const QByteArray& folder);
    // Activation, show, page change and selection change: RefreshCommands().
    void FormActivate() { RefreshCommands(); }
    // The window is active again: when another program changed or deleted the open file since
    // it was opened or saved, says so, and offers to open it anew (through Open's own way, the
    // save prompt first). Asked once for each change the user chooses to keep.
    void CheckFileOutside();
    // Focuses the current list and enables the Change and Delete controls only while one of its
    // rows is selected.
    void RefreshCommands();

    void Add1Click();
    void Change1Click();
    void Del1Click();
    void New1Click();
    void Open1Click();
    // Takes back the last step of the history, or does again the last one taken back; the page
    // of the step becomes the current one, its row selected and in view.
    void Undo1Click();
    void Redo1Click();
    // The names of the steps, as the undo and redo items show them after their verb.
    static QString AddStepName();     // "добавление слова"
    static QString ChangeStepName();  // "изменение слова"
    static QString DeleteStepName();  // "удаление слова"
    // Opens a file named from outside (the command line, a drop on the window) as Open opens
    // the file chosen in its dialog: after the save prompt, with the same messages.
    void OpenFile(const QString& path);
    // True when the dictionary was written.
    bool Save1Click();
    void Exit1Click();
    // The main window is closing; true when it may close, false when the user's answer (or a
    // save that did not complete) keeps it open.
    bool FormClose();
    void About1Click();
    // «Импорт…»: the words of a text or another dictionary added after each page's own, as one
    // step of the history; the lines refused named in one message.
    void Import1Click();
    void ImportFile(const QString& path);
    // «Экспорт…»: the dictionary written as text, as tvgtool dump writes it. The dictionary's
    // file and unsaved state stay as they are.
    void Export1Click();
    static QString ImportStepName();  // "импорт слов"
    // "Добавлено: N, пропущено: M", and when some of those added are out of sight
    // "; не видно из-за поиска: K"
    static QString ImportedNote(std::int64_t added, std::int64_t refused,
                                std::int64_t outOfSight = 0);

    // The texts of the questions and of the one message of the commands.
    static QString DeleteQuestion();  // "Действительно удалять это слово?"
    static QString SaveQuestion();       // "Сохранить созданный словарь?"
    static QString OverwriteQuestion();  // "Файл существует! Переписать?"
    static QString NoWordSelected();     // "Не выбрано слово!"
    // "Файл ФАЙЛ изменён другой программой. Открыть его заново?"
    static QString ReopenQuestion(const QString& path);
    // "Файл ФАЙЛ удалён другой программой." and "Файл изменён другой программой! Переписать?"
    static QString DeletedOutside(const QString& path);
    static QString OverwriteChangedQuestion();
    // «Вернуть прежнее содержимое?», after the message of a save cut short.
    static QString RestoreQuestion();
    // «Найдена несохранённая работа (3 изменения в slovar.tvg от 25.12.2026 13:40).
    // Восстановить?», with a sentence more when the file changed since.
    static QString RecoveryQuestion(std::size_t steps, const QString& file, qint64 whenMs,
                                    bool fileChanged);
    // The lost session's journal stays: this editor's can't take its work.
    static QString KeptJournalNote(const QByteArray& journal);

private:
    // Asks to save unsaved work; true when the calling command may go on.
    bool SavePrompt();
    bool Save();
    void Read(const QString& path);
    // A save of the file cut short (killed in place) left a copy of its old content: says so and
    // offers to put it back (Yes), or to keep the file as it is (No, when it is whole).
    void OfferInterruptedSave(const QString& path);
    // A new history, clean: nothing is unsaved; the journal's base is `path` (empty: a new
    // dictionary) as its bytes were read, with the fingerprint `bytes`.
    void StartHistory(const QString& path, const std::optional<FileFingerprint>& bytes = {});
    // Takes back the last step, or does the one taken back again, writing it to the journal.
    bool UndoStep();
    bool RedoStep();
    // The history is back at its clean state: the journal has nothing to keep.
    void JournalAtBase();
    // Applies a journal's steps to the dictionary as it is; false at the first that doesn't fit
    // (its row or entry not what the step says), leaving the steps before it done.
    bool Replay(const std::vector<JournalStep>& steps, std::size_t& applied);
    // What the steps leave added or changed, as new entries of a new dictionary.
    void PutRecoveredEntries(const std::vector<JournalStep>& steps);
    // Adds a step to the history, doing it.
    void Record(QUndoCommand* step);
    // The dialog's fields, with the count of the entries of a page that hold a word, but the
    // one at `exceptRow`.
    WordFields Fields(PageIndex page, std::string word, std::string hint, int exceptRow) const;
    // The selected row of the current page if it is a row of the list, else -1.
    int SelectedEntryRow() const;

    Dictionary& dictionary_;
    CommandState& state_;
    WindowOperations& window_;
    WorkJournal* journal_ = nullptr;
};
