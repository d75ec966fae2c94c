#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>

#include "About.h"
#include "EntryMatcher.h"
#include "MessageBoxes.h"
#include "ProgramFont.h"
#include "Speller.h"
#include "SpellingService.h"
#include "Unit2.h"
#include "WordListModel.h"
#include "WordListView.h"
#include "WordVerdicts.h"

namespace {

constexpr int kClientWidth = 456;
constexpr int kClientHeight = 380;
constexpr int kFindBarHeight = 26;
constexpr std::array<int, kPageCount> kWordColumnWidths = {150, 130, 110, 90, 70, 50};

QString PageCaption(PageIndex page) {
    return page == kPageCount - 1 ? QStringLiteral("3 буквы")
                                  : QString::number(WordLength(page)) + QStringLiteral(" букв");
}

// Qt's own file dialog would match "*.*" only against names with a dot; the "all files" entry
// shows every file.
void MatchAllFilesOnLastFilter(QFileDialog* dialog) {
    const auto apply = [dialog](const QString& filter) {
        if (filter == dialog->nameFilters().last()) {
            if (auto* model = dialog->findChild<QFileSystemModel*>()) {
                model->setNameFilters({});
            }
        }
    };
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, apply);
    QObject::connect(dialog, &QFileDialog::currentChanged, dialog,
                     [dialog, apply] { apply(dialog->selectedNameFilter()); });
    QObject::connect(dialog, &QFileDialog::directoryEntered, dialog,
                     [dialog, apply] { apply(dialog->selectedNameFilter()); });
}

// The undo and redo items: the verb, then the step they act on («Отменить добавление слова»).
QString UndoText(const QString& step) {
    return step.isEmpty() ? QStringLiteral("Отменить") : QStringLiteral("Отменить ") + step;
}
QString RedoText(const QString& step) {
    return step.isEmpty() ? QStringLiteral("Повторить") : QStringLiteral("Повторить ") + step;
}

}  // namespace

TForm1::TForm1(Document& document, SpellingService* spelling)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      document_(document),
      commands_(document.Words(), document.State(), *this),
      spelling_(spelling) {
    if (spelling_ && spelling_->Available()) {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            verdicts_[static_cast<std::size_t>(page)] =
                std::make_unique<WordVerdicts>(static_cast<std::size_t>(WordLength(page)));
        }
        connect(spelling_, &SpellingService::Checked, this, &TForm1::SpellingChecked);
        connect(spelling_, &SpellingService::ScanEnded, this, &TForm1::SpellingScanEnded);
    }
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Caption());
    setAcceptDrops(true);
    setFont(ProgramFont());
    setCentralWidget(new QWidget(this));
    CreateActions();
    CreateMenus();
    CreateSpeedButtons();
    CreatePages();
    CreateFindBar();
    CreateStatusBar();

    // The client area between the menu bar and the status bar is fixed.
    // It starts at its client area's size and may grow from there, never shrink below it.
    const QSize start(kClientWidth, kClientHeight + menuBar()->sizeHint().height() +
                                        statusBar()->sizeHint().height());
    setMinimumSize(start);
    resize(start);

    CentreFrame();
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TForm1::CommitData);
    commands_.FormCreate();
}

TForm1::~TForm1() = default;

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
    New1 = make("New1", QStringLiteral("Новый"), {QKeySequence(Qt::CTRL | Qt::Key_N)},
                [this] { commands_.New1Click(); });
    Open1 = make("Open1", QStringLiteral("Открыть"), {QKeySequence(Qt::CTRL | Qt::Key_O)},
                 [this] { commands_.Open1Click(); });
    Save1 = make("Save1", QStringLiteral("Сохранить"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
                 [this] { commands_.Save1Click(); });
    Exit1 = make("Exit1", QStringLiteral("Выход"), {QKeySequence(Qt::Key_Escape)},
                 [this] { commands_.Exit1Click(); });
    Add1 = make("Add1", QStringLiteral("Добавить"), {QKeySequence(Qt::Key_Insert)},
                [this] { Add1Click(); });
    // Enter first, so that the menu names the key "Enter".
    Change1 = make("Change1", QStringLiteral("Изменить"),
                   {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)},
                   [this] { commands_.Change1Click(); });
    Del1 = make("Del1", QStringLiteral("Удалить"), {QKeySequence(Qt::Key_Delete)},
                [this] { commands_.Del1Click(); });
    Find1 = make("Find1", QStringLiteral("Найти"), {QKeySequence(Qt::CTRL | Qt::Key_F)},
                 [this] { ShowFindBar(); });
    Undo1 = make("Undo1", UndoText(QString()), {QKeySequence(Qt::CTRL | Qt::Key_Z)},
                 [this] { commands_.Undo1Click(); });
    Redo1 =
        make("Redo1", RedoText(QString()),
             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
             [this] { commands_.Redo1Click(); });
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
    About1 = make("About1", QStringLiteral("О Программе"), {}, [this] { commands_.About1Click(); });
}

void TForm1::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = bar->addMenu(QStringLiteral("Файл"));
    file->setObjectName(QStringLiteral("File1"));
    file->addAction(New1);
    file->addAction(Open1);
    file->addAction(Save1);
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    file->addAction(Exit1);
    QMenu* word = bar->addMenu(QStringLiteral("Слово"));
    word->setObjectName(QStringLiteral("Word1"));
    word->addAction(Add1);
    word->addAction(Change1);
    word->addAction(Del1);
    word->addAction(Find1);
    word->addSeparator()->setObjectName(QStringLiteral("N2"));
    word->addAction(Undo1);
    word->addAction(Redo1);
    bar->addAction(About1);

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
        list->setModel(model);
        lists_[static_cast<std::size_t>(page)] = list;
        showPopup(sheet);
        list->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
        showPopup(list);
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { commands_.FormActivate(); });
        connect(list, &WordListView::DoubleClicked, this, [this] { commands_.Change1Click(); });
        // The session's end approved closing the dictionary as it was; a change lapses it.
        const auto lapse = [this] { closeApproved_ = false; };
        connect(model, &QAbstractItemModel::rowsInserted, this, lapse);
        connect(model, &QAbstractItemModel::rowsRemoved, this, lapse);
        connect(model, &QAbstractItemModel::dataChanged, this, lapse);
        connect(model, &QAbstractItemModel::modelReset, this, lapse);
        // A page that changes while its words are judged is filtered anew when they are in.
        const auto stale = [this, page] { scanStale_ = scanStale_ || page == scanPage_; };
        connect(model, &QAbstractItemModel::rowsInserted, this, stale);
        connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
        connect(model, &QAbstractItemModel::dataChanged, this, stale);
        connect(model, &QAbstractItemModel::modelReset, this, stale);
        for (const auto signal :
             {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
            connect(model, signal, this, [this] { UpdateCounts(); });
        }
        connect(model, &QAbstractItemModel::modelReset, this, [this] { UpdateCounts(); });
        PageControl1->addTab(sheet, PageCaption(page));
    }
    PageControl1->setCurrentIndex(0);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (FindBar1 && FindBar1->isVisible()) {
            ApplyFind();  // the same text on the new page
        }
        UpdateCounts();
        commands_.FormActivate();
    });
}

void TForm1::CentreFrame() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    // Before the window manager has framed the window, the frame is taken as the client area.
    QRect frame = isVisible() ? frameGeometry() : QRect(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());  // a window's position is its frame's
}

std::optional<QString> TForm1::RunFileDialog(bool save, FileDialogMemory& memory) {
    const QStringList filters = save ? QStringList{QStringLiteral("Файлы словарей (*.tvg)"),
                                                   QStringLiteral("Все файлы (*.*)")}
                                     : QStringList{QStringLiteral("Словари Тивонга (*.tvg)"),
                                                   QStringLiteral("Все файлы (*.*)")};
    QFileDialog dialog(
        this, save ? QStringLiteral("Сохранение словаря") : QStringLiteral("Открытие словаря"),
        QDir::currentPath());
    dialog.setObjectName(save ? QStringLiteral("SaveDialog1") : QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Qt's own dialog on every desktop, not the platform theme's or a portal's: only in it can
    // «Все файлы (*.*)» keep its label and still show names without a dot, and the folder and
    // filter it is given be relied on.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    MatchAllFilesOnLastFilter(&dialog);
    dialog.selectNameFilter(memory.filter.isEmpty() ? filters.first() : memory.filter);
    if (!memory.lastPath.isEmpty()) {
        dialog.selectFile(memory.lastPath);
    }
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    memory.filter = dialog.selectedNameFilter();
    if (!chosen) {
        return std::nullopt;
    }
    // A completed dialog makes the chosen file's folder the current directory.
    const QString path = QDir::cleanPath(dialog.selectedFiles().first());
    memory.lastPath = path;
    QDir::setCurrent(QFileInfo(path).absolutePath());
    return path;
}

void TForm1::Add1Click() {
    const PageIndex page = CurrentPageIndex();
    const int before = document_.Words().Count(page);
    commands_.Add1Click();
    if (document_.Words().Count(page) > before) {
        List(page)->scrollToBottom();  // the new word is the last row
    }
}

PageIndex TForm1::CurrentPageIndex() const {
    return PageControl1->currentIndex();
}

int TForm1::SelectedRow(PageIndex page) const {
    const int shown = List(page)->SelectedRow();
    return shown < 0 ? -1 : Model(page)->SourceRow(shown);  // the commands act on list rows
}

WordListModel* TForm1::Model(PageIndex page) const {
    return document_.Model(page);
}

void TForm1::FocusList(PageIndex page) {
    if (isVisible() && !List(page)->hasFocus() && !(FindEdit1 && FindEdit1->hasFocus())) {
        List(page)->setFocus(Qt::OtherFocusReason);
    }
}

QAction* TForm1::ActionOf(CommandControl control) const {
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
    return RunFileDialog(false, openMemory_);
}

std::optional<QString> TForm1::ChooseSaveFile() {
    return RunFileDialog(true, saveMemory_);
}

bool TForm1::FileExists(const QString& path) const {
    return QFileInfo::exists(path);
}

bool TForm1::RunWordDialog(WordFields& fields) {
    return form2_ && form2_->RunWordDialog(fields);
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
    FindBar1 = new QWidget(centralWidget());
    FindBar1->setObjectName(QStringLiteral("FindBar1"));
    FindEdit1 = new QLineEdit(FindBar1);
    FindEdit1->setObjectName(QStringLiteral("FindEdit1"));
    FindEdit1->setGeometry(0, 2, 200, 22);
    FindEdit1->setPlaceholderText(QStringLiteral("Найти"));
    FindEdit1->setMaxLength(1024);
    FindEdit1->installEventFilter(this);
    Repeats1 = new QCheckBox(QStringLiteral("Повторы"), FindBar1);
    Repeats1->setObjectName(QStringLiteral("Repeats1"));
    Repeats1->setGeometry(206, 2, 80, 22);
    FindCount1 = new QLabel(FindBar1);
    FindCount1->setObjectName(QStringLiteral("FindCount1"));
    connect(FindEdit1, &QLineEdit::textChanged, this, [this] { ApplyFind(); });
    connect(Repeats1, &QCheckBox::toggled, this, [this] { ApplyFind(); });
    if (verdicts_[0]) {
        Unknown1 = new QCheckBox(QStringLiteral("Незнакомые"), FindBar1);
        Unknown1->setObjectName(QStringLiteral("Unknown1"));
        Unknown1->setToolTip(QStringLiteral("Только слова, которых нет в словаре русского языка"));
        SpellProgress1 = new QProgressBar(FindBar1);
        SpellProgress1->setObjectName(QStringLiteral("SpellProgress1"));
        SpellProgress1->setRange(0, 100);
        SpellProgress1->setTextVisible(false);
        SpellProgress1->hide();
        SpellCancel1 = new QToolButton(FindBar1);
        SpellCancel1->setObjectName(QStringLiteral("SpellCancel1"));
        SpellCancel1->setText(QStringLiteral("✕"));
        SpellCancel1->setToolTip(QStringLiteral("Остановить проверку"));
        SpellCancel1->hide();
        connect(Unknown1, &QCheckBox::toggled, this, [this] { ApplyFind(); });
        connect(SpellCancel1, &QToolButton::clicked, this, [this] {
            StopSpellingScan();
            Unknown1->setChecked(false);  // shows the page without it
            FindEdit1->setFocus(Qt::OtherFocusReason);
        });
    }
    LayOutFindBar();
    FindBar1->hide();
}

void TForm1::LayOutFindBar() {
    const int width = FindBar1->width() > 0 ? FindBar1->width() : 385;
    if (!Unknown1) {
        FindEdit1->setGeometry(0, 2, 200, 22);
        Repeats1->setGeometry(206, 2, 80, 22);
        FindCount1->setGeometry(290, 2, width - 290, 22);
        return;
    }
    FindEdit1->setGeometry(0, 2, 110, 22);
    Repeats1->setGeometry(114, 2, 66, 22);
    Unknown1->setGeometry(182, 2, 88, 22);
    FindCount1->setGeometry(272, 2, width - 272, 22);
    SpellProgress1->setGeometry(272, 5, width - 272 - 24, 16);
    SpellCancel1->setGeometry(width - 22, 2, 22, 22);
}

void TForm1::CreateStatusBar() {
    Counts1 = new QLabel;
    Counts1->setObjectName(QStringLiteral("Counts1"));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(Counts1);
    UpdateCounts();
}

void TForm1::LayOutPages() {
    // At the starting size: the pages at (68, 0) 385×377, each list at (16, 12) 345×325 in its
    // page, a hint column of 300; whatever the window grows by, they grow by.
    const QSize client = centralWidget()->size();
    const int grownWidth = std::max(0, client.width() - kClientWidth);
    const int grownHeight = std::max(0, client.height() - kClientHeight);
    const int bar = FindBar1 && FindBar1->isVisible() ? kFindBarHeight : 0;
    PageControl1->setGeometry(68, 0, 385 + grownWidth, 377 + grownHeight - bar);
    for (PageIndex page = 0; page < kPageCount; ++page) {
        List(page)->setGeometry(16, 12, 345 + grownWidth, 325 + grownHeight - bar);
        List(page)->SetHintWidth(WordListView::kHintWidth + grownWidth);
    }
    if (FindBar1) {
        FindBar1->setGeometry(68, kClientHeight + grownHeight - kFindBarHeight - 3,
                              385 + grownWidth, kFindBarHeight);
        LayOutFindBar();
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    grown_ = grown_ || centralWidget()->height() > kClientHeight ||
             centralWidget()->width() > kClientWidth;
    LayOutPages();
}

void TForm1::ShowFindBar() {
    if (!FindBar1->isVisible()) {
        FindBar1->show();
        LayOutPages();
        ApplyFind();
    }
    FindEdit1->setFocus(Qt::ShortcutFocusReason);
    FindEdit1->selectAll();
}

void TForm1::HideFindBar() {
    const PageIndex page = CurrentPageIndex();
    const int selected = SelectedRow(page);  // a list row
    FindBar1->hide();
    findText_.clear();
    StopSpellingScan();
    if (filteredPage_ >= 0) {
        Model(filteredPage_)->SetFilter(std::nullopt);
        filteredPage_ = -1;
    }
    LayOutPages();
    UpdateCounts();
    List(page)->setFocus(Qt::OtherFocusReason);
    ShowEntry(page, selected);  // the entry stays selected, in view
}

void TForm1::ApplyFind() {
    const PageIndex page = CurrentPageIndex();
    if (filteredPage_ >= 0 && filteredPage_ != page) {
        Model(filteredPage_)->SetFilter(std::nullopt);
    }
    filteredPage_ = page;
    WordListModel* model = Model(page);
    const int selected = SelectedRow(page);
    const EntryMatcher matcher(FindEdit1->text());
    const WordList& list = document_.Words().List(page);
    const bool repeats = Repeats1->isChecked();
    const bool unknown = Unknown1 && Unknown1->isChecked();
    std::optional<std::vector<int>> rows;
    if (!repeats && matcher.MatchesAll()) {
        rows = std::nullopt;
    } else if (const std::vector<int>* shown = model->FilterRows();
               !repeats && shown && !findText_.isEmpty() && unknown == findUnknown_ &&
               FindEdit1->text().startsWith(findText_)) {
        // One more letter: only what matched before can match now.
        rows = FindRowsAmong(list, matcher, *shown);
    } else {
        rows = FindRows(list, matcher, repeats);
    }
    if (unknown) {
        rows = NarrowToUnknown(page, std::move(rows));
    } else {
        StopSpellingScan();
    }
    model->SetFilter(std::move(rows));
    scanStale_ = false;  // the page as filtered now is the one the scan started from
    findText_ = repeats ? QString() : FindEdit1->text();
    findUnknown_ = unknown;
    if (selected >= 0) {
        ShowEntry(page, selected);  // still selected and in view, if still shown
    }
    UpdateCounts();
}

std::optional<std::vector<int>> TForm1::NarrowToUnknown(PageIndex page,
                                                        std::optional<std::vector<int>> rows) {
    WordVerdicts& verdicts = *verdicts_[static_cast<std::size_t>(page)];
    const WordList& list = document_.Words().List(page);
    const auto length = static_cast<std::size_t>(WordLength(page));
    const auto count = static_cast<std::size_t>(rows ? rows->size() : list.Count());
    const auto rowAt = [&rows](std::size_t i) { return rows ? (*rows)[i] : static_cast<int>(i); };
    const auto wordAt = [&](std::size_t i) { return list.Get(rowAt(i)).substr(0, length); };

    // Each row's verdict, looked up a batch at a time, and the words never judged: a few are
    // judged here, in microseconds each; more go to the service's threads, and the rows stay
    // as they are until their verdicts are in.
    std::vector<std::uint8_t> states(count);
    std::string unjudged;
    std::size_t unjudgedCount = 0;
    constexpr std::size_t kBatch = 256;
    std::array<std::string_view, kBatch> batch;
    std::size_t batched = 0;
    std::size_t done = 0;
    const auto lookUp = [&] {
        verdicts.FindBatch(batch.data(), batched, states.data() + done);
        for (std::size_t i = 0; i < batched; ++i) {
            if (states[done + i] == WordVerdicts::kUnjudged) {
                if (unjudged.empty()) {
                    unjudged.reserve((count - done - i) * length);
                }
                unjudged.append(batch[i]);
                ++unjudgedCount;
            }
        }
        done += batched;
        batched = 0;
    };
    const auto add = [&](std::string_view entry) {
        batch[batched++] = entry.substr(0, length);
        if (batched == kBatch) {
            lookUp();
        }
    };
    if (rows) {
        for (const int row : *rows) {
            add(list.Get(row));
        }
    } else {
        list.ForEach([&](int, std::string_view entry) { add(entry); });
    }
    lookUp();
    constexpr std::size_t kJudgedHere = 256;
    Speller* speller = spelling_->Now();
    if (unjudgedCount > 0 && unjudgedCount <= kJudgedHere && speller) {
        for (std::size_t i = 0; i < count; ++i) {
            if (states[i] == WordVerdicts::kUnjudged) {
                const bool known = speller->KnowsWord(wordAt(i));
                verdicts.Set(wordAt(i), known);
                states[i] = known ? WordVerdicts::kKnownWord : WordVerdicts::kUnknownWord;
            }
        }
        unjudgedCount = 0;
    }
    if (unjudgedCount > 0) {
        verdicts.Reserve(unjudgedCount);  // grown now, not while the verdicts come in
        spellingScan_ = spelling_->StartScan(std::move(unjudged), length);
        scanPage_ = page;
        scanRows_ = rows;
        scanStates_ = std::move(states);
        scanKnown_.assign(unjudgedCount, 1);
        SpellProgress1->setValue(0);
        FindCount1->hide();
        SpellProgress1->show();
        SpellCancel1->show();
        return rows;
    }
    StopSpellingScan();
    return UnknownRows(rows, states, {});
}

std::vector<int> TForm1::UnknownRows(const std::optional<std::vector<int>>& rows,
                                     const std::vector<std::uint8_t>& states,
                                     const std::vector<std::uint8_t>& scanned) {
    std::vector<int> unknown;
    std::size_t next = 0;  // the next scanned verdict
    for (std::size_t i = 0; i < states.size(); ++i) {
        const std::uint8_t state = states[i] == WordVerdicts::kUnjudged
                                       ? (next < scanned.size() ? scanned[next++] : 1)
                                       : states[i];
        if (state == WordVerdicts::kUnknownWord) {
            unknown.push_back(rows ? (*rows)[i] : static_cast<int>(i));
        }
    }
    return unknown;
}

void TForm1::SpellingChecked(quint64 scan, std::size_t length, std::size_t first,
                             const std::string& words, const std::string& known, std::size_t done,
                             std::size_t total) {
    const std::optional<PageIndex> page = PageIndexForWordLength(length);
    if (!page) {
        return;
    }
    // Verdicts are kept whichever scan brought them: a word's verdict does not change.
    WordVerdicts& verdicts = *verdicts_[static_cast<std::size_t>(*page)];
    for (std::size_t i = 0; i < known.size(); ++i) {
        verdicts.Set(std::string_view(words).substr(i * length, length), known[i] != 0);
    }
    if (scan == spellingScan_ && total > 0) {
        if (first + known.size() <= scanKnown_.size()) {
            std::copy(known.begin(), known.end(), scanKnown_.begin() + static_cast<long>(first));
        }
        const int percent = static_cast<int>(done * 100 / total);
        if (SpellProgress1->value() != percent) {
            SpellProgress1->setValue(percent);
        }
    }
}

void TForm1::SpellingScanEnded(quint64 scan) {
    if (scan != spellingScan_) {
        return;
    }
    spellingScan_ = 0;
    SpellProgress1->hide();
    SpellCancel1->hide();
    FindCount1->show();
    const PageIndex page = CurrentPageIndex();
    if (FindBar1->isVisible() && !scanStale_ && page == scanPage_ && page == filteredPage_) {
        // The page is as it was when the scan started: its verdicts go row by row, in order,
        // without a look-up.
        const int selected = SelectedRow(page);
        Model(page)->SetFilter(UnknownRows(scanRows_, scanStates_, scanKnown_));
        if (selected >= 0) {
            ShowEntry(page, selected);
        }
        UpdateCounts();
    } else if (FindBar1->isVisible()) {
        ApplyFind();  // the words that changed meanwhile are judged then
    }
    ForgetScan();
}

void TForm1::ForgetScan() {
    scanRows_.reset();
    scanStates_ = {};
    scanKnown_ = {};
}

void TForm1::StopSpellingScan() {
    if (spellingScan_ == 0) {
        return;
    }
    spelling_->CancelScan();
    spellingScan_ = 0;
    ForgetScan();
    SpellProgress1->hide();
    SpellCancel1->hide();
    FindCount1->show();
}

void TForm1::UpdateCounts() {
    if (!Counts1) {
        return;
    }
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const PageIndex page = CurrentPageIndex();
    int total = 0;
    for (PageIndex p = 0; p < kPageCount; ++p) {
        total += document_.Words().Count(p);
    }
    Counts1->setText(QStringLiteral("Слов: ") + russian.toString(document_.Words().Count(page)) +
                     QStringLiteral(" · всего: ") + russian.toString(total));
    if (FindCount1) {
        const QString shown = russian.toString(Model(page)->rowCount()) + QStringLiteral(" из ") +
                              russian.toString(document_.Words().Count(page));
        FindCount1->setText(shown);
        FindCount1->setToolTip(shown);  // whole where the bar is too narrow for it
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FindEdit1) {
        const auto* key =
            event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress
                ? static_cast<QKeyEvent*>(event)
                : nullptr;
        if (key && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Esc here closes the find bar, not the program.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                HideFindBar();
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::ShowEntry(PageIndex page, int row) {
    PageControl1->setCurrentIndex(page);
    WordListView* list = List(page);
    const int shown = row < 0 ? -1 : Model(page)->ShownRow(row);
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

namespace {

// The one local file that a drag carries, or nothing.
std::optional<QString> DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().first().isLocalFile()) {
        return std::nullopt;
    }
    return data->urls().first().toLocalFile();
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    if (const std::optional<QString> file = DroppedFile(event->mimeData())) {
        event->acceptProposedAction();
        // After the drop has ended: the save prompt and the messages are modal.
        QTimer::singleShot(0, this, [this, path = *file] { OpenFile(path); });
    }
}

QString TForm1::Caption() {
    return QStringLiteral("Создание дополнительных словарей для Тивонга");
}

void TForm1::ShowDocument(const QString& path, bool modified) {
    if (path != windowFilePath()) {
        setWindowFilePath(path);
        // "slovar.tvg[*] — Создание…": the file's name, the mark of unsaved work where Qt puts
        // it, then the program; the plain caption while no file is open.
        setWindowTitle(path.isEmpty()
                           ? Caption()
                           : QFileInfo(path).fileName() + QStringLiteral("[*] — ") + Caption());
    }
    setWindowModified(modified);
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

void TForm1::closeEvent(QCloseEvent* event) {
    if (closeApproved_ || commands_.FormClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::CommitData(QSessionManager& manager) {
    if (!document_.Words().DictionaryChanged) {
        return;
    }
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
    if (!centred_ && isVisible() && frameGeometry().size() != size()) {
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
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The bars take their final heights only once polished for showing: the client area
    // starts whole at its size.
    if (!grown_) {
        const QSize start(kClientWidth, kClientHeight + menuBar()->sizeHint().height() +
                                            statusBar()->sizeHint().height());
        setMinimumSize(start);
        resize(start);
    }
    if (spelling_ && !spelling_->Available() && !spellingNoted_) {
        spellingNoted_ = true;
        // In place of the counts while it shows: hidden by the program, they stay hidden
        // whatever shows the window's children again.
        connect(statusBar(), &QStatusBar::messageChanged, Counts1,
                [this](const QString& message) { Counts1->setVisible(message.isEmpty()); });
        statusBar()->showMessage(spelling_->OffNote(), 10000);
    }
    commands_.FormActivate();
}
