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
#include "WindowOperations.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class WordListModel;
class QMenu;
class QProgressBar;
class QSessionManager;
class SpellingService;
class WordVerdicts;
class QTabWidget;
class QToolButton;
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
    void ShowEntry(PageIndex page, int row) override;
    void ShowDocument(const QString& path, bool modified) override;

    // The window's title while no file is open: "Создание дополнительных словарей для Тивонга".
    static QString Caption();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What a file dialog remembers from one use to the next, for the run.
    struct FileDialogMemory {
        QString lastPath;  // proposed at the next use; empty: no name
        QString filter;    // the name filter last selected; empty: the first
    };

    void CreateActions();
    void CreateMenus();
    void CreateSpeedButtons();
    void CreatePages();
    void CreateFindBar();
    void CreateStatusBar();
    // Lays the pages and their lists out above the find bar, when it shows.
    void LayOutPages();
    // The find field's text, «Повторы» and «Незнакомые» applied to the current page's list;
    // the others show every row.
    void ApplyFind();
    // `rows` (null: every row) narrowed to the entries whose word the dictionary does not
    // know. Words never judged are judged here when they are few, else a scan starts off the
    // window's thread with a progress bar, and `rows` comes back as it is until it ends.
    std::optional<std::vector<int>> NarrowToUnknown(PageIndex page,
                                                    std::optional<std::vector<int>> rows);
    // The rows (null: every row) whose state is unknown; a state kUnjudged takes the next of
    // `scanned` in turn.
    static std::vector<int> UnknownRows(const std::optional<std::vector<int>>& rows,
                                        const std::vector<std::uint8_t>& states,
                                        const std::vector<std::uint8_t>& scanned);
    void SpellingChecked(quint64 scan, std::size_t length, std::size_t first,
                         const std::string& words, const std::string& known, std::size_t done,
                         std::size_t total);
    void ForgetScan();
    void SpellingScanEnded(quint64 scan);
    void StopSpellingScan();
    // Places the find bar's controls within its width.
    void LayOutFindBar();
    void ShowFindBar();
    void HideFindBar();
    void UpdateCounts();
    WordListModel* Model(PageIndex page) const;
    // Builds the open or save dialog (its object name OpenDialog1 or SaveDialog1), runs it and
    // destroys it, so that nothing of it outlives its use; `memory` carries what it remembers.
    std::optional<QString> RunFileDialog(bool save, FileDialogMemory& memory);
    // Centres the window's frame, title bar included, on the screen.
    void CentreFrame();
    QAction* ActionOf(CommandControl control) const;
    WordListView* List(PageIndex page) const { return lists_[static_cast<std::size_t>(page)]; }
    void Add1Click();
    void CommitData(QSessionManager& manager);

    Document& document_;
    DictionaryCommands commands_;

    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    QToolButton* SpeedButton5;
    QToolButton* SpeedButton6;
    QToolButton* SpeedButton7;
    QTabWidget* PageControl1;
    QMenu* PopupMenu1;
    QWidget* FindBar1 = nullptr;
    QLineEdit* FindEdit1 = nullptr;
    QCheckBox* Repeats1 = nullptr;
    QCheckBox* Unknown1 = nullptr;  // «Незнакомые», while there is a dictionary
    QProgressBar* SpellProgress1 = nullptr;
    QToolButton* SpellCancel1 = nullptr;
    QLabel* FindCount1 = nullptr;
    QLabel* Counts1 = nullptr;
    // One action per command, shared by menu item, speed button and popup item.
    QAction* New1;
    QAction* Open1;
    QAction* Save1;
    QAction* Exit1;
    QAction* Add1;
    QAction* Change1;
    QAction* Del1;
    QAction* Find1;
    QAction* Undo1;
    QAction* Redo1;
    QAction* About1;

    std::array<WordListView*, kPageCount> lists_{};
    TForm2* form2_ = nullptr;
    TAboutForm* aboutForm_ = nullptr;
    FileDialogMemory openMemory_;
    FileDialogMemory saveMemory_{QStringLiteral("slovar.tvg"), {}};
    // The session's end has run the save prompt for the dictionary as it is now; any change
    // of it lapses the approval.
    bool closeApproved_ = false;
    bool centred_ = false;         // the frame was centred once the window manager had framed it
    PageIndex filteredPage_ = -1;  // the page whose list the find bar filters
    bool grown_ = false;           // the user has made the window bigger than it starts
    // The text of the filter on filteredPage_: a text that only grows searches its matches
    // (while «Незнакомые» stays as it was).
    QString findText_;
    bool findUnknown_ = false;

    SpellingService* spelling_ = nullptr;
    // What the dictionary said of the words of each page, kept for as long as the program runs.
    std::array<std::unique_ptr<WordVerdicts>, kPageCount> verdicts_;
    quint64 spellingScan_ = 0;  // the scan that the progress bar shows, or 0
    // What that scan started from: the page, its rows (null: all), each row's verdict or
    // kUnjudged, and the verdicts of the unjudged ones as they come; whether the page changed.
    PageIndex scanPage_ = -1;
    std::optional<std::vector<int>> scanRows_;
    std::vector<std::uint8_t> scanStates_;
    std::vector<std::uint8_t> scanKnown_;
    bool scanStale_ = false;
    bool spellingNoted_ = false;  // the status bar has said that spelling is off
};
