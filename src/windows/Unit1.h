#pragma once

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dictionary.h"
#include "DictionaryCommands.h"
#include "Document.h"
#include "FileDialogs.h"
#include "WindowOperations.h"
#include "WorkJournal.h"

class EntryProxyModel;
class FindBar;
class FindController;
class HelpBox;
class QAction;
class QMenu;
class QProgressDialog;
class QSessionManager;
class QTabWidget;
class QToolButton;
class SpellingService;
class SpellScan;
class StatusCounts;
class TAboutForm;
class TForm2;
class WordListView;

// The main window: six tab pages with a word list each, the speed buttons, the main and popup
// menus and the file dialogs. It shows a Document and runs the commands on it, providing them
// with the window operations; its widgets are its own (tests find them by object name).
class TForm1 : public QMainWindow, public WindowOperations {
    Q_OBJECT
public:
    // With `spelling` that has a dictionary the find bar has «Незнакомые»; without one the
    // status bar says once that spelling is off.
    explicit TForm1(Document& document, SpellingService* spelling = nullptr);
    ~TForm1() override;

    // The dialogs that the commands show, created after the main window.
    void SetDialogs(TForm2* form2, TAboutForm* aboutForm);
    // Opens a file named on the command line or dropped on the window, as Open would.
    void OpenFile(const QString& path);
    // At start: offers the work that editors gone without a normal end left in their journals.
    void RecoverLostWork();

    // The desktop session is ending with unsaved work: runs the closing prompt when `mayAsk`
    // (the session lets the program ask). False when the answer keeps the program open, and the
    // session's end is then to be cancelled.
    bool SessionEnding(bool mayAsk);

    // WindowOperations.
    PageIndex CurrentPageIndex() const override;
    int SelectedRow(PageIndex page) const override;
    void FocusList(PageIndex page) override;
    void SetCommandEnabled(CommandControl control, bool enabled) override;
    std::optional<QString> ChooseOpenFile() override;
    std::optional<QString> ChooseSaveFile() override;
    bool FileExists(const QString& path) const override;
    bool RunWordDialog(WordFields& fields) override;
    void CloseMainWindow() override;
    void ShowAboutBox() override;
    void ShowInfo(const QString& text) override;
    bool ShowLineProblem(const QString& text) override;
    Answer AskYesNo(const QString& text) override;
    Answer AskToSave(const QString& text) override;
    void ShowEntry(PageIndex page, int row) override;
    std::optional<QString> ChooseImportFile() override;
    std::optional<std::pair<QString, TextEncoding>> ChooseExportFile() override;
    int RowsOutOfSight(PageIndex page, int first) const override;
    void ShowStatus(const QString& text) override;
    void ShowProgress(double fraction) override;
    void NameProgress(const QString& text) override { progressText_ = text; }
    bool ProgressStopped() override;
    void EndProgress() override;

    // The window's title while no file is open: "Создание дополнительных словарей для Тивонга".
    static QString Caption();
    // The help (F1), shown beside the window; null until first asked for.
    HelpBox* Help() const { return help_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateSpeedButtons();
    void CreatePages();
    void CreateFindBar();
    void CreateStatusBar();
    // «Последние файлы»: the files of the list that are still there, most recent first.
    void FillRecentMenu();
    // The journal can't be written: said in the status bar, and once in a message.
    void JournalProblem(const QString& problem);
    // Esc: closes the find bar while it shows, else leaves as Ctrl+Q does.
    void EscapePressed();
    // Ctrl+Tab and Ctrl+PgDown, Ctrl+Shift+Tab and Ctrl+PgUp: the next or previous page, round.
    void TurnPage(int by);
    void ShowHelp();
    // Lays the pages and their lists out above the find bar, when it shows.
    void LayOutPages();
    void ShowFindBar();
    void HideFindBar();
    // What the find bar asks for, applied to the current page (null: the bar is closed).
    void ApplyFind();
    // The find bar's count of the current page's rows shown, of all.
    void UpdateFindCount();
    // A header click: by that column, then the other way, then the file's order again.
    void CycleSort(PageIndex page, int column);
    // Selects a list row of a page and brings it into view (none when -1 or hidden).
    void SelectEntry(PageIndex page, int row);
    // The title: the file's name and the mark of unsaved work.
    void ShowTitle();
    // Centres the window's frame, title bar included, on the screen.
    void CentreFrame();
    // The window's size at the start: its client area's fixed size, or the screen's room where
    // that is less.
    QSize StartSize() const;
    QAction* ActionOf(CommandControl control) const;
    WordListView* List(PageIndex page) const { return lists_[static_cast<std::size_t>(page)]; }
    EntryProxyModel* Proxy(PageIndex page) const {
        return proxies_[static_cast<std::size_t>(page)];
    }
    void Add1Click();
    void CommitData(QSessionManager& manager);

    Document& document_;
    // Before the commands, which write to it.
    WorkJournal journal_;
    DictionaryCommands commands_;
    SpellingService* spelling_ = nullptr;
    std::unique_ptr<SpellScan> scan_;  // while there is a dictionary

    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    QToolButton* SpeedButton5;
    QToolButton* SpeedButton6;
    QToolButton* SpeedButton7;
    QTabWidget* PageControl1;
    QMenu* PopupMenu1;
    QMenu* Recent1 = nullptr;  // «Последние файлы»
    FindBar* FindBar1 = nullptr;
    StatusCounts* Counts1 = nullptr;
    // One action per command, shared by menu item, speed button and popup item.
    QAction* New1;
    QAction* Open1;
    QAction* Save1;
    QAction* Import1;
    QAction* Export1;
    QAction* Exit1;
    QAction* Add1;
    QAction* Change1;
    QAction* Del1;
    QAction* Find1;
    QAction* Undo1;
    QAction* Redo1;
    QAction* About1;
    QAction* Help1;
    QAction* Escape1;    // Esc: the find bar closed, or the program left
    QAction* NextPage1;  // Ctrl+Tab, Ctrl+PgDown
    QAction* PrevPage1;  // Ctrl+Shift+Tab, Ctrl+PgUp

    std::array<WordListView*, kPageCount> lists_{};
    std::array<EntryProxyModel*, kPageCount> proxies_{};
    FindController* find_ = nullptr;
    // The entry selected on a page while the find bar sets its rows anew.
    std::array<int, kPageCount> keptEntry_{};
    TForm2* form2_ = nullptr;
    TAboutForm* aboutForm_ = nullptr;
    HelpBox* help_ = nullptr;
    FileDialogs dialogs_{this};
    // Long work's progress, shown once it has taken half a second.
    std::unique_ptr<QProgressDialog> progress_;
    qint64 progressStart_ = 0;
    QString progressText_;  // empty: an import's
    // The session's end has run the save prompt for the dictionary as it is now; any change
    // of it lapses the approval.
    bool closeApproved_ = false;
    bool centred_ = false;        // the frame was centred once the window manager had framed it
    bool grown_ = false;          // the user has made the window bigger than it starts
    bool spellingNoted_ = false;  // the status bar has said that spelling is off
    bool journalProblemSaid_ = false;  // a message has said that the journal can't be written
    bool placed_ = false;  // the size and place kept from the last run were given to the window
};
