#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>

#include <functional>

#include "About.h"
#include "EntryProxyModel.h"
#include "FindBar.h"
#include "FindController.h"
#include "HelpBox.h"
#include "MessageBoxes.h"
#include "ProgramFont.h"
#include "SpellScan.h"
#include "SpellingService.h"
#include "StatusCounts.h"
#include "Unit2.h"
#include "WindowSettings.h"
#include "WordListModel.h"
#include "WordListView.h"

namespace {

constexpr int kClientWidth = 456;
constexpr int kClientHeight = 380;
// The smallest a screen with less room than the start's makes it.
constexpr int kSmallestClientWidth = 300;
constexpr int kSmallestClientHeight = 240;
constexpr int kFindBarHeight = 26;
// Indexed by page. If kPageCount grew, the widths left out here would be 0 and the compiler would
// not complain.
constexpr std::array<int, kPageCount> kWordColumnWidths = {150, 130, 110, 90, 70, 50};

QString PageCaption(PageIndex page) {
    // Russian says "буквы" after 3 but "букв" after 5 and above, so the last page has a caption of
    // its own. A page for 4 letters would need the first form too.
    return page == kPageCount - 1 ? QStringLiteral("3 буквы")
                                  : QString::number(WordLength(page)) + QStringLiteral(" букв");
}

// The undo and redo items: the verb, then the step they act on («Отменить добавление слова»).
QString UndoText(const QString& step) {
    return step.isEmpty() ? QStringLiteral("&Отменить") : QStringLiteral("&Отменить ") + step;
}
QString RedoText(const QString& step) {
    return step.isEmpty() ? QStringLiteral("&Повторить") : QStringLiteral("&Повторить ") + step;
}

}  // namespace

TForm1::TForm1(Document& document, SpellingService* spelling)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      document_(document),
      journal_(JournalFolder(), [this](const QString& problem) { JournalProblem(problem); }),
      commands_(document.Words(), document.State(), *this),
      spelling_(spelling) {
    if (spelling_ && spelling_->Available()) {
        scan_ = std::make_unique<SpellScan>(*spelling_, document_.Words());
    }
    setObjectName(QStringLiteral("Form1"));
    setAcceptDrops(true);
    setFont(ProgramFont());
    setCentralWidget(new QWidget(this));
    CreateActions();
    CreateMenus();
    CreateSpeedButtons();
    CreatePages();
    CreateFindBar();
    CreateStatusBar();

    // The client area between the menu bar and the status bar starts at its fixed size and may
    // grow from there, never shrink below it, unless the screen is smaller (a small screen, a
    // large scale factor): then it fits the screen, the pages and lists smaller.
    const QSize start = StartSize();
    setMinimumSize(start);
    resize(start);
    // Where the user left it at the end of the last run, else centred.
    const QByteArray geometry = WindowSettings::MainWindowGeometry();
    placed_ = !geometry.isEmpty() && restoreGeometry(geometry);
    if (!placed_) {
        CentreFrame();
    }
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TForm1::CommitData);
    commands_.SetJournal(&journal_);
    connect(&document_, &Document::modifiedChanged, this, &TForm1::ShowTitle);
    connect(&document_, &Document::replaced, this, [this] {
        WindowSettings::AddRecentFile(document_.Path());  // opened, or saved under a new name
        ShowTitle();
        find_->Reapply();  // another dictionary under the same find bar
    });
    commands_.FormCreate();
    ShowTitle();
}

// Defined here, where SpellScan and QProgressDialog are complete types: the unique pointers that
// hold them need that to delete them.
TForm1::~TForm1() = default;

// Either pointer may be null: RunWordDialog then returns false, leaving the fields as they were,
// and ShowAboutBox does nothing.
void TForm1::SetDialogs(TForm2* form2, TAboutForm* aboutForm) {
    form2_ = form2;
    aboutForm_ = aboutForm;
}

void TForm1::CreateActions() {
    const auto make = [this](const char* name, const QString& text, QList<QKeySequence> keys,
                             auto slot) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    // Each text with its mnemonic, unique in its menu.
    New1 = make("New1", QStringLiteral("&Новый"), {QKeySequence(Qt::CTRL | Qt::Key_N)},
                [this] { commands_.New1Click(); });
    Open1 = make("Open1", QStringLiteral("&Открыть"), {QKeySequence(Qt::CTRL | Qt::Key_O)},
                 [this] { commands_.Open1Click(); });
    Save1 = make("Save1", QStringLiteral("&Сохранить"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
                 [this] { commands_.Save1Click(); });
    Import1 = make("Import1", QStringLiteral("&Импорт…"), {QKeySequence(Qt::CTRL | Qt::Key_I)},
                   [this] { commands_.Import1Click(); });
    Export1 = make("Export1", QStringLiteral("&Экспорт…"), {QKeySequence(Qt::CTRL | Qt::Key_E)},
                   [this] { commands_.Export1Click(); });
    Exit1 = make("Exit1", QStringLiteral("&Выход"), {QKeySequence(Qt::CTRL | Qt::Key_Q)},
                 [this] { commands_.Exit1Click(); });
    // Esc is not Exit1's: while the find bar shows it closes the bar, wherever the focus is.
    Escape1 = make("Escape1", QStringLiteral("Закрыть поиск"), {QKeySequence(Qt::Key_Escape)},
                   [this] { EscapePressed(); });
    Add1 = make("Add1", QStringLiteral("&Добавить"), {QKeySequence(Qt::Key_Insert)},
                [this] { Add1Click(); });
    // Enter first, so that the menu names the key "Enter".
    Change1 = make("Change1", QStringLiteral("&Изменить"),
                   {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)},
                   [this] { commands_.Change1Click(); });
    Del1 = make("Del1", QStringLiteral("&Удалить"), {QKeySequence(Qt::Key_Delete)},
                [this] { commands_.Del1Click(); });
    Find1 = make("Find1", QStringLiteral("&Найти"), {QKeySequence(Qt::CTRL | Qt::Key_F)},
                 [this] { ShowFindBar(); });
    Undo1 = make("Undo1", UndoText(QString()), {QKeySequence(Qt::CTRL | Qt::Key_Z)},
                 [this] { commands_.Undo1Click(); });
    Redo1 =
        make("Redo1", RedoText(QString()),
             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
             [this] { commands_.Redo1Click(); });
    // The pages turn from anywhere in the window, the find field included; the lists would
    // take Ctrl+PgDown and Ctrl+PgUp as moves of their own.
    NextPage1 =
        make("NextPage1", QStringLiteral("Следующая страница"),
             {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
             [this] { TurnPage(1); });
    PrevPage1 = make(
        "PrevPage1", QStringLiteral("Предыдущая страница"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
        [this] { TurnPage(-1); });
    Help1 = make("Help1", QStringLiteral("&Справка"), {QKeySequence(Qt::Key_F1)},
                 [this] { ShowHelp(); });
    // Enabled while there is a step to take back or do again, named after it.
    QUndoStack& history = document_.History();
    Undo1->setEnabled(false);
    Redo1->setEnabled(false);
    connect(&history, &QUndoStack::canUndoChanged, Undo1, &QAction::setEnabled);
    connect(&history, &QUndoStack::canRedoChanged, Redo1, &QAction::setEnabled);
    connect(&history, &QUndoStack::undoTextChanged, Undo1,
            [this](const QString& step) { Undo1->setText(UndoText(step)); });
    connect(&history, &QUndoStack::redoTextChanged, Redo1,
            [this](const QString& step) { Redo1->setText(RedoText(step)); });
    About1 =
        make("About1", QStringLiteral("&О программе…"), {}, [this] { commands_.About1Click(); });
}

void TForm1::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = bar->addMenu(QStringLiteral("&Файл"));
    file->setObjectName(QStringLiteral("File1"));
    file->addAction(New1);
    file->addAction(Open1);
    Recent1 = file->addMenu(QStringLiteral("&Последние файлы"));
    Recent1->setObjectName(QStringLiteral("Recent1"));
    Recent1->setToolTipsVisible(true);  // each file's whole path
    connect(Recent1, &QMenu::aboutToShow, this, &TForm1::FillRecentMenu);
    file->addAction(Save1);
    file->addSeparator()->setObjectName(QStringLiteral("N4"));
    file->addAction(Import1);
    file->addAction(Export1);
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    file->addAction(Exit1);
    QMenu* word = bar->addMenu(QStringLiteral("С&лово"));
    word->setObjectName(QStringLiteral("Word1"));
    word->addAction(Add1);
    word->addAction(Change1);
    word->addAction(Del1);
    word->addAction(Find1);
    word->addSeparator()->setObjectName(QStringLiteral("N2"));
    word->addAction(Undo1);
    word->addAction(Redo1);
    QMenu* help = bar->addMenu(QStringLiteral("&Справка"));
    help->setObjectName(QStringLiteral("HelpMenu1"));
    help->addAction(Help1);
    help->addAction(About1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(Add1);
    PopupMenu1->addAction(Change1);
    PopupMenu1->addAction(Del1);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N3"));
    PopupMenu1->addAction(Undo1);
    PopupMenu1->addAction(Redo1);
}

void TForm1::CreateSpeedButtons() {
    const auto make = [this](const char* name, int top, QAction* action) {
        auto* button = new QToolButton(centralWidget());
        button->setObjectName(QString::fromLatin1(name));
        // The default action gives the button its text, its enabled state and its click. Without
        // focus of its own, the button leaves the keyboard in the list when it is clicked.
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(4, top, 58, 22);
        return button;
    };
    SpeedButton1 = make("SpeedButton1", 40, Add1);
    SpeedButton2 = make("SpeedButton2", 72, Change1);
    SpeedButton3 = make("SpeedButton3", 104, Del1);
    SpeedButton4 = make("SpeedButton4", 193, New1);
    SpeedButton5 = make("SpeedButton5", 225, Open1);
    SpeedButton6 = make("SpeedButton6", 257, Save1);
    SpeedButton7 = make("SpeedButton7", 289, Exit1);
}

void TForm1::CreatePages() {
    PageControl1 = new QTabWidget(centralWidget());
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(68, 0, 385, 377);
    const auto showPopup = [this](QWidget* widget) {
        connect(widget, &QWidget::customContextMenuRequested, this,
                [this, widget](const QPoint& at) { PopupMenu1->popup(widget->mapToGlobal(at)); });
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
    };
    for (PageIndex page = 0; page < kPageCount; ++page) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("TabSheet") + QString::number(page + 1));
        auto* list = new WordListView(kWordColumnWidths[static_cast<std::size_t>(page)], sheet);
        list->setObjectName(QStringLiteral("LMDListBox") + QString::number(page + 1));
        list->setAccessibleName(PageCaption(page));
        list->setGeometry(16, 12, 345, 325);
        WordListModel* model = document_.Model(page);
        auto* proxy = new EntryProxyModel(model, this);
        proxies_[static_cast<std::size_t>(page)] = proxy;
        list->setModel(proxy);
        lists_[static_cast<std::size_t>(page)] = list;
        showPopup(sheet);
        // With NoContextMenu the viewport passes the request on to the list, its parent. The list
        // then emits the signal with a point in its own coordinates, which is what the popup's
        // mapToGlobal expects.
        list->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
        showPopup(list);
        // setModel gives the view a new selection model, so this connection has to come after it;
        // one made earlier would listen to the old selection model.
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { commands_.FormActivate(); });
        connect(list, &WordListView::DoubleClicked, this, [this] { commands_.Change1Click(); });
        QHeaderView* header = list->horizontalHeader();
        header->setSectionsClickable(true);
        connect(header, &QHeaderView::sectionClicked, this,
                [this, page](int column) { CycleSort(page, column); });
        // The session's end approved closing the dictionary as it was; a change lapses it.
        const auto lapse = [this] { closeApproved_ = false; };
        // Watched on the dictionary's model and not on the proxy, so that filtering or sorting
        // what is shown leaves the approval standing.
        connect(model, &QAbstractItemModel::rowsInserted, this, lapse);
        connect(model, &QAbstractItemModel::rowsRemoved, this, lapse);
        connect(model, &QAbstractItemModel::dataChanged, this, lapse);
        connect(model, &QAbstractItemModel::modelReset, this, lapse);
        // The find bar counts the rows shown of all.
        const auto count = [this, page] {
            if (page == CurrentPageIndex()) {
                UpdateFindCount();
            }
        };
        // Both models are needed. A word added while the filter hides it changes no shown row, yet
        // the total after "из" goes up; a new filter changes the shown rows and leaves the total
        // as it was.
        for (const QAbstractItemModel* shown :
             {static_cast<QAbstractItemModel*>(model), static_cast<QAbstractItemModel*>(proxy)}) {
            connect(shown, &QAbstractItemModel::rowsInserted, this, count);
            connect(shown, &QAbstractItemModel::rowsRemoved, this, count);
            connect(shown, &QAbstractItemModel::modelReset, this, count);
        }
        PageControl1->addTab(sheet, PageCaption(page));
    }
    PageControl1->setCurrentIndex(0);
    // Connected only after the tabs are in place: adding the first tab already changes the current
    // page, and at that time Counts1 does not exist. When the bar is visible the filter comes
    // first, so that the count and the commands' state are worked out from the new rows.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (FindBar1 && FindBar1->isVisible()) {
            ApplyFind();  // the same criteria on the new page
        }
        Counts1->SetPage(CurrentPageIndex());
        UpdateFindCount();
        commands_.FormActivate();
    });
}

// Repeated clicks on one column go from ascending to descending and then to the dictionary's own
// order (column -1). With column 0 descending, a click on column 1 starts over with column 1
// ascending. The selection is read as a list row before the sort, since the same shown row would
// mean another entry afterwards.
void TForm1::CycleSort(PageIndex page, int column) {
    EntryProxyModel* proxy = Proxy(page);
    QHeaderView* header = List(page)->horizontalHeader();
    const int selected = SelectedRow(page);
    if (proxy->SortColumn() != column) {
        proxy->sort(column, Qt::AscendingOrder);
    } else if (proxy->SortOrder() == Qt::AscendingOrder) {
        proxy->sort(column, Qt::DescendingOrder);
    } else {
        proxy->sort(-1);
    }
    // The arrow is set from the proxy, so that it tells the order really in use; in the
    // dictionary's own order there is no column to mark and the arrow is hidden.
    header->setSortIndicatorShown(proxy->SortColumn() >= 0);
    if (proxy->SortColumn() >= 0) {
        header->setSortIndicator(proxy->SortColumn(), proxy->SortOrder());
    }
    SelectEntry(page, selected);  // still selected, and in view
}

QSize TForm1::StartSize() const {
    const QSize start(kClientWidth, kClientHeight + menuBar()->sizeHint().height() +
                                        statusBar()->sizeHint().height());
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return start;
    }
    // The frame's own edges, once known, are the screen's too.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize();
    const QSize room = screen->availableGeometry().size() - frame;
    return start.boundedTo(room).expandedTo(QSize(kSmallestClientWidth, kSmallestClientHeight));
}

void TForm1::CentreFrame() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    // Before the window manager has framed the window, the frame is taken as the client area.
    QRect frame = isVisible() ? frameGeometry() : QRect(QPoint(), size());
    const QRect room = screen->availableGeometry();
    frame.moveCenter(room.center());
    // Its title and menus in sight, where it is bigger than the screen.
    frame.moveTopLeft(
        QPoint(std::max(frame.left(), room.left()), std::max(frame.top(), room.top())));
    move(frame.topLeft());  // a window's position is its frame's
}

void TForm1::Add1Click() {
    const PageIndex page = CurrentPageIndex();
    // A new entry goes to the end of its page, so the count before the command is the new entry's
    // list row: with 12 entries, it becomes row 12. If the count has not grown, nothing was added
    // and the list doesn't scroll; the same holds if the filter hides the new entry.
    const int before = document_.Words().Count(page);
    commands_.Add1Click();
    const int shown = document_.Words().Count(page) > before ? Proxy(page)->ShownRow(before) : -1;
    if (shown >= 0) {
        // The new entry, the list's last, wherever the order shows it.
        List(page)->scrollTo(Proxy(page)->index(shown, 0));
    }
}

PageIndex TForm1::CurrentPageIndex() const {
    return PageControl1->currentIndex();
}

// Gives -1 when nothing is selected. The result outlives a filter or a new sort order, which a
// shown row does not, so callers read it before such a change and give it to SelectEntry
// afterwards.
int TForm1::SelectedRow(PageIndex page) const {
    const int shown = List(page)->SelectedRow();
    return shown < 0 ? -1 : Proxy(page)->SourceRow(shown);  // the commands act on list rows
}

// Leaves the focus alone while the window is hidden and while the user is in the find bar;
// otherwise the caret would jump out of the search text in the middle of typing.
void TForm1::FocusList(PageIndex page) {
    if (isVisible() && !List(page)->hasFocus() &&
        !(FindBar1 && FindBar1->isAncestorOf(QApplication::focusWidget()))) {
        List(page)->setFocus(Qt::OtherFocusReason);
    }
}

QAction* TForm1::ActionOf(CommandControl control) const {
    // A menu item, its speed button and its popup item are separate controls to the commands but
    // one action here, so enabling any of the three enables them all. A value outside these cases
    // gives null, which SetCommandEnabled ignores.
    switch (control) {
        case CommandControl::Change1:
        case CommandControl::SpeedButton2:
        case CommandControl::Change2:
            return Change1;
        case CommandControl::Del1:
        case CommandControl::SpeedButton3:
        case CommandControl::del2:
            return Del1;
    }
    return nullptr;
}

void TForm1::SetCommandEnabled(CommandControl control, bool enabled) {
    QAction* action = ActionOf(control);
    if (action && action->isEnabled() != enabled) {
        action->setEnabled(enabled);
    }
}

std::optional<QString> TForm1::ChooseOpenFile() {
    return dialogs_.ChooseOpenFile();
}

std::optional<QString> TForm1::ChooseSaveFile() {
    return dialogs_.ChooseSaveFile(document_.Path());
}

std::optional<QString> TForm1::ChooseImportFile() {
    return dialogs_.ChooseImportFile();
}

std::optional<std::pair<QString, TextEncoding>> TForm1::ChooseExportFile() {
    return dialogs_.ChooseExportFile(document_.Path());
}

int TForm1::RowsOutOfSight(PageIndex page, int first) const {
    return find_->OutOfSight(page, first);
}

// While the text shows, the messageChanged connection made in CreateStatusBar hides the counts;
// after ten seconds the message empties and they return.
void TForm1::ShowStatus(const QString& text) {
    statusBar()->showMessage(text, 10000);
}

void TForm1::ShowProgress(double fraction) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!progress_) {
        if (progressStart_ == 0) {
            progressStart_ = now;
            return;
        }
        if (now - progressStart_ < 500) {
            return;
        }
        progress_ = std::make_unique<QProgressDialog>(
            progressText_.isEmpty() ? QStringLiteral("Импорт слов…") : progressText_,
            QStringLiteral("&Остановить"), 0, 1000, this);
        progress_->setObjectName(QStringLiteral("ImportProgress1"));
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setMinimumDuration(0);
        progress_->setAutoReset(false);
        progress_->setAutoClose(false);
    }
    progress_->setValue(static_cast<int>(fraction * 1000));  // handles the window's events too
}

bool TForm1::ProgressStopped() {
    if (!progress_) {
        return false;  // under half a second: nothing to answer
    }
    // The click on the stop button is an event like any other, so it has to be processed before
    // wasCanceled can tell of it. Other waiting events run here as well, inside the import's own
    // call.
    QCoreApplication::processEvents();  // the window answers meanwhile, its dialog modal
    return progress_->wasCanceled();
}

void TForm1::EndProgress() {
    progress_.reset();
    progressStart_ = 0;
    progressText_.clear();
}

bool TForm1::FileExists(const QString& path) const {
    return QFileInfo::exists(path);
}

bool TForm1::RunWordDialog(WordFields& fields) {
    const bool entered = form2_ && form2_->RunWordDialog(fields);
    if (entered) {
        find_->KeepTypedEntry(CurrentPageIndex());  // in sight, whatever the find bar says
    }
    return entered;
}

void TForm1::CloseMainWindow() {
    close();
}

void TForm1::ShowAboutBox() {
    if (aboutForm_) {
        aboutForm_->exec();
    }
}

void TForm1::CreateFindBar() {
    FindBar1 = new FindBar(scan_ != nullptr, centralWidget());
    find_ = new FindController(document_.Words(), proxies_, scan_.get(), this);
    connect(FindBar1, &FindBar::CriteriaChanged, this, &TForm1::ApplyFind);
    connect(FindBar1, &FindBar::CloseRequested, this, &TForm1::HideFindBar);
    connect(FindBar1, &FindBar::ListRequested, this, [this] {
        // To the list, its first shown entry selected unless one is.
        const PageIndex page = CurrentPageIndex();
        if (SelectedRow(page) < 0 && Proxy(page)->rowCount() > 0) {
            SelectEntry(page, Proxy(page)->SourceRow(0));
        }
        List(page)->setFocus(Qt::OtherFocusReason);
    });
    connect(FindBar1, &FindBar::ScanCancelRequested, this, [this] { scan_->Stop(); });
    connect(find_, &FindController::ScanningChanged, this, [this](bool scanning) {
        if (scanning) {
            FindBar1->ShowProgress(0);
        } else {
            FindBar1->HideProgress();
        }
    });
    connect(find_, &FindController::ScanProgress, FindBar1, &FindBar::ShowProgress);
    // The selected entry is kept per page as a list row, as the shown rows are about to be
    // renumbered. Once the new rows are set, SelectEntry finds the entry at its new place, or
    // clears the selection if the filter has dropped it.
    connect(find_, &FindController::RowsAboutToBeSet, this, [this](PageIndex page) {
        keptEntry_[static_cast<std::size_t>(page)] = SelectedRow(page);
    });
    connect(find_, &FindController::RowsSet, this, [this](PageIndex page) {
        SelectEntry(page, keptEntry_[static_cast<std::size_t>(page)]);
    });
    FindBar1->hide();
}

void TForm1::CreateStatusBar() {
    std::array<WordListModel*, kPageCount> models{};
    for (PageIndex page = 0; page < kPageCount; ++page) {
        models[static_cast<std::size_t>(page)] = document_.Model(page);
    }
    Counts1 = new StatusCounts(document_.Words(), models);
    setStatusBar(new StatusLine(this));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(Counts1);
    // In place of the counts while a message shows: hidden by the program, they stay hidden
    // whatever shows the window's children again.
    connect(statusBar(), &QStatusBar::messageChanged, Counts1,
            [this](const QString& message) { Counts1->setVisible(message.isEmpty()); });
}

void TForm1::LayOutPages() {
    // At the starting size: the pages at (68, 0) 385×377, each list at (16, 12) 345×325 in its
    // page, a hint column of 300; whatever the window grows by, they grow by.
    const QSize client = centralWidget()->size();
    // Smaller than at the start only on a screen that has no more room.
    const int grownWidth = std::max(kSmallestClientWidth, client.width()) - kClientWidth;
    const int grownHeight = std::max(kSmallestClientHeight, client.height()) - kClientHeight;
    const int bar = FindBar1 && FindBar1->isVisible() ? kFindBarHeight : 0;
    PageControl1->setGeometry(68, 0, 385 + grownWidth, 377 + grownHeight - bar);
    for (PageIndex page = 0; page < kPageCount; ++page) {
        List(page)->setGeometry(16, 12, 345 + grownWidth, 325 + grownHeight - bar);
        List(page)->SetHintWidth(WordListView::kHintWidth + grownWidth);
    }
    if (FindBar1) {
        FindBar1->setGeometry(68, kClientHeight + grownHeight - kFindBarHeight - 3,
                              385 + grownWidth, kFindBarHeight);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Stays true once the client area has been larger than its starting size. showEvent reads it,
    // so hiding and showing the window again keeps the size the user gave it.
    grown_ = grown_ || centralWidget()->height() > kClientHeight ||
             centralWidget()->width() > kClientWidth;
    LayOutPages();
}

void TForm1::ShowFindBar() {
    if (!FindBar1->isVisible()) {
        // Shown before the layout, because LayOutPages gives the bar its room only if it is
        // visible. When the bar is open already, only Activate below runs and the filter stays as
        // it is.
        FindBar1->show();
        LayOutPages();
        ApplyFind();
    }
    FindBar1->Activate();
}

void TForm1::HideFindBar() {
    const PageIndex page = CurrentPageIndex();
    const int selected = SelectedRow(page);  // a list row
    FindBar1->hide();                        // its text stays, offered again at the next Ctrl+F
    // Empty criteria take the filter off the page. The entry is selected again only at the end,
    // after the layout has given the list its full height, so that scrolling it into view works
    // with the final size.
    find_->Apply(page, std::nullopt);
    LayOutPages();
    List(page)->setFocus(Qt::OtherFocusReason);
    SelectEntry(page, selected);  // the entry stays selected, in view
}

// Filters the current page alone; the others get the criteria when they are turned to.
void TForm1::ApplyFind() {
    find_->Apply(CurrentPageIndex(),
                 FindCriteria{FindBar1->Text(), FindBar1->Repeats(), FindBar1->Unknown()});
    UpdateFindCount();
}

// For a page with 340 entries of which the filter shows 12, the bar reads "12 из 340". The model
// connections made in CreatePages exist before the bar does, hence the null check.
void TForm1::UpdateFindCount() {
    if (!FindBar1) {
        return;
    }
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const PageIndex page = CurrentPageIndex();
    FindBar1->SetCount(russian.toString(Proxy(page)->rowCount()) + QStringLiteral(" из ") +
                       russian.toString(document_.Words().Count(page)));
}

void TForm1::ShowEntry(PageIndex page, int row) {
    // The page is changed first: with the find bar open, that filters the new page, and only then
    // is it settled which shown row the entry has.
    PageControl1->setCurrentIndex(page);
    SelectEntry(page, row);
}

// Takes a list row. A negative row, or an entry that the filter hides, clears the selection, so
// that no command acts on a different entry than the one asked for.
void TForm1::SelectEntry(PageIndex page, int row) {
    WordListView* list = List(page);
    const int shown = row < 0 ? -1 : Proxy(page)->ShownRow(row);
    if (shown >= 0) {
        list->selectRow(shown);
        list->scrollTo(list->model()->index(shown, 0));
    } else {
        list->clearSelection();
    }
}

void TForm1::OpenFile(const QString& path) {
    commands_.OpenFile(path);
}

void TForm1::RecoverLostWork() {
    commands_.RecoverLostWork(JournalFolder());
}

namespace {

// Runs `act` once no modal dialog is open (the word dialog, a question): soon after now, or once
// the dialog open now has closed.
void WhenNoModal(QObject* context, const std::function<void()>& act) {
    QTimer::singleShot(QApplication::activeModalWidget() ? 50 : 0, context, [context, act] {
        if (QApplication::activeModalWidget()) {
            WhenNoModal(context, act);
        } else {
            act();
        }
    });
}

// The one local file that a drag carries, or nothing.
std::optional<QString> DroppedFile(const QMimeData* data) {
    // Two files together are refused as a whole, and so is a web link.
    if (!data || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().first().isLocalFile()) {
        return std::nullopt;
    }
    return data->urls().first().toLocalFile();
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance here, Qt sends the window no drop event for this drag, and the pointer
    // shows that the drop is refused.
    if (DroppedFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    if (const std::optional<QString> file = DroppedFile(event->mimeData())) {
        event->acceptProposedAction();
        // After the drop has ended, and after any dialog then open (whose OK acts on the
        // dictionary it was opened on): the save prompt and the messages are modal.
        WhenNoModal(this, [this, path = *file] { OpenFile(path); });
    }
}

QString TForm1::Caption() {
    return QStringLiteral("Создание дополнительных словарей для Тивонга");
}

void TForm1::ShowTitle() {
    const QString& path = document_.Path();
    setWindowFilePath(path);
    // "slovar.tvg[*] — Создание…": the file's name, the mark of unsaved work where Qt puts it,
    // then the program; a new dictionary shows the program alone, marked the same way.
    setWindowTitle(path.isEmpty()
                       ? Caption() + QStringLiteral("[*]")
                       : QFileInfo(path).fileName() + QStringLiteral("[*] — ") + Caption());
    // Comes after the title, since Qt puts the mark in place of "[*]" and warns if a modified
    // window has a title without it.
    setWindowModified(document_.Modified());
}

void TForm1::ShowInfo(const QString& text) {
    ShowInfoBox(text);
}

bool TForm1::ShowLineProblem(const QString& text) {
    return ShowLineProblemBox(text);
}

Answer TForm1::AskYesNo(const QString& text) {
    return AskYesNoBox(text);
}

Answer TForm1::AskToSave(const QString& text) {
    return AskYesNoBox(text, false);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (closeApproved_ || commands_.FormClose()) {
        journal_.Close();  // a normal end: the work is saved or let go
        WindowSettings::SetMainWindowGeometry(saveGeometry());
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::CommitData(QSessionManager& manager) {
    if (!document_.Modified()) {
        return;
    }
    // Asks the session manager for leave to show a prompt. Leave once granted is held until
    // release, and other applications wait for their turn meanwhile, so it is given back as soon
    // as the answer is known. Declining the prompt cancels the whole logout.
    const bool mayAsk = manager.allowsInteraction();
    const bool end = SessionEnding(mayAsk);
    if (mayAsk) {
        manager.release();
    }
    if (!end) {
        manager.cancel();
    }
}

bool TForm1::SessionEnding(bool mayAsk) {
    if (!mayAsk) {
        return true;  // the session ends whatever we would say
    }
    // The same prompt as closing; once answered, the window's closing won't ask again.
    closeApproved_ = commands_.FormClose();
    return closeApproved_;
}

void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!centred_ && !placed_ && isVisible() && frameGeometry().size() != size()) {
        // The window manager has framed the window: centre the frame, title bar included, once.
        // (Without a window manager there is no frame, and the first centring was right.)
        centred_ = true;
        CentreFrame();
    }
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        commands_.FormActivate();
        // Two checks are needed. This one queues nothing while a dialog is open; the one inside
        // runs later, when the window may have lost its activation or a dialog may have opened in
        // between.
        if (!QApplication::activeModalWidget()) {
            // After the event: the question is modal.
            QTimer::singleShot(0, this, [this] {
                if (isActiveWindow() && !QApplication::activeModalWidget()) {
                    commands_.CheckFileOutside();
                }
            });
        }
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The bars take their final heights only once polished for showing: the client area
    // starts whole at its size.
    const QSize start = StartSize();
    setMinimumSize(start);
    if (!grown_ && !placed_ && size() != start) {
        resize(start);
        CentreFrame();  // a screen too small for it: in sight again
    }
    if (spelling_ && !spelling_->Available() && !spellingNoted_) {
        spellingNoted_ = true;
        statusBar()->showMessage(spelling_->OffNote(), 10000);
    }
    commands_.FormActivate();
}

void TForm1::FillRecentMenu() {
    Recent1->clear();
    const QString home = QDir::homePath() + u'/';
    int number = 0;
    for (const QString& path : WindowSettings::RecentFiles()) {
        if (!QFileInfo(path).isFile()) {
            continue;  // gone since: left out, and kept for when it is back
        }
        ++number;
        QString shown = path.startsWith(home) ? u'~' + path.mid(home.size() - 1) : path;
        shown.replace(u'&', QStringLiteral("&&"));
        // "&1" to "&9", then "1&0": a digit to choose each by.
        const QString key = number < 10 ? u'&' + QString::number(number) : QStringLiteral("1&0");
        QAction* item = Recent1->addAction(key + u' ' + shown);
        item->setObjectName(QStringLiteral("RecentFile") + QString::number(number));
        item->setToolTip(path);
        // As Open opens the file chosen in its dialog: the save prompt first, the same messages.
        connect(item, &QAction::triggered, this, [this, path] { commands_.OpenFile(path); });
    }
    if (number == 0) {
        Recent1->addAction(QStringLiteral("Список пуст"))->setEnabled(false);
    }
    Recent1->addSeparator();
    QAction* clear = Recent1->addAction(QStringLiteral("&Очистить список"));
    clear->setObjectName(QStringLiteral("ClearRecent1"));
    clear->setEnabled(number > 0);
    connect(clear, &QAction::triggered, this, [] { WindowSettings::ClearRecentFiles(); });
}

void TForm1::JournalProblem(const QString& problem) {
    statusBar()->showMessage(problem, 15000);
    if (!journalProblemSaid_) {
        journalProblemSaid_ = true;
        // After the command that met it, which may be in the middle of its work.
        QTimer::singleShot(0, this, [this, problem] { ShowInfo(problem); });
    }
}

void TForm1::EscapePressed() {
    if (FindBar1->isVisible()) {
        HideFindBar();
    } else {
        commands_.Exit1Click();
    }
}

void TForm1::TurnPage(int by) {
    PageControl1->setCurrentIndex((CurrentPageIndex() + by + kPageCount) % kPageCount);
}

void TForm1::ShowHelp() {
    if (!help_) {
        help_ = new HelpBox(QFile::decodeName(JournalFolder()), this);
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}
