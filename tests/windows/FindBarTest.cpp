/*
 * Drives a FindBar inside a real, active main window with key and mouse events, then checks what
 * the bar signals, what reaches the window's actions and what is painted. Start builds a fresh
 * Harness, whose connections append signals to one list and triggered actions to another, both in
 * order of arrival. Tests that send keys first wait for the window to become active, since focus
 * and window shortcuts depend on it, and call Forget where set-up has already filled the lists.
 * Painting is judged by counting pixels of a kind in screen grabs, so those checks use thresholds
 * and retries rather than exact images.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>

#include "FindBar.h"
#include "OnScreen.h"

namespace {

// The main window's shortcuts that a find field could steal or lose.
struct Shortcut {
    // Becomes the action's text, and so the string that the tests expect in Harness::fired.
    const char16_t* name;
    QList<QKeySequence> keys;
};
// No key stands in two entries: Qt treats a shortcut shared by two enabled actions as ambiguous
// and triggers neither, so a duplicate here would leave fired empty.
const Shortcut kShortcuts[] = {
    {u"Exit", {QKeySequence(Qt::Key_Escape)}},
    {u"Change", {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)}},
    {u"Delete", {QKeySequence(Qt::Key_Delete)}},
    {u"Add", {QKeySequence(Qt::Key_Insert)}},
    {u"Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)}},
    {u"Redo", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}},
    {u"Save", {QKeySequence(Qt::CTRL | Qt::Key_S)}},
    {u"New", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
    {u"Open", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
    {u"Find", {QKeySequence(Qt::CTRL | Qt::Key_F)}},
    {u"Help", {QKeySequence(Qt::Key_F1)}},
    // Keys that the field edits with and that QLineEdit does not claim from a window by itself.
    {u"Words",
     {QKeySequence(Qt::CTRL | Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::Key_Delete)}},
};

// The bar below a main window's pages, as the editor has it, and what came of the keys: the
// bar's signals and the window's actions, by name, in order.
struct Harness {
    explicit Harness(bool spelling) {
        // The window takes ownership of this widget, and the bar becomes its child, so both go
        // with the window. It has no layout, which is why the bar is placed by hand.
        window.setCentralWidget(new QWidget);
        bar = new FindBar(spelling, window.centralWidget());
        // The right edge comes to 68 + 385 = 453, inside the 456 that the window is resized to
        // below.
        bar->setGeometry(68, 351, 385, FindBar::kHeight);
        for (const Shortcut& shortcut : kShortcuts) {
            auto* action = new QAction(QString::fromUtf16(shortcut.name), &window);
            action->setShortcuts(shortcut.keys);
            // The action answers whichever widget of the window has the focus, so a key that the
            // bar does not keep for itself shows up in fired.
            action->setShortcutContext(Qt::WindowShortcut);
            QObject::connect(action, &QAction::triggered, &window,
                             [this, action] { fired.append(action->text()); });
            // Having the window as parent is not enough: a shortcut works only once its action has
            // been added to a widget.
            window.addAction(action);
        }
        // Makes a slot that records a fixed word. Only the pointer is captured, so the argument
        // must outlive the connection, as a string literal does.
        const auto say = [this](const char* what) {
            return [this, what] { said.append(QString::fromLatin1(what)); };
        };
        QObject::connect(bar, &FindBar::CriteriaChanged, &window, say("criteria"));
        QObject::connect(bar, &FindBar::CloseRequested, &window, say("close"));
        QObject::connect(bar, &FindBar::ListRequested, &window, say("list"));
        QObject::connect(bar, &FindBar::ScanCancelRequested, &window, say("cancel"));
        window.resize(456, 380);
        window.show();
        window.activateWindow();  // also where no window manager gives it the keyboard
    }
    // Searches the bar's children at any depth. The result is null if no child has both this name
    // and this type, so callers that use it directly must ask for a child that exists in the
    // chosen variant.
    template <typename T>
    T* Find(const char* name) const {
        return bar->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* Edit() const { return Find<QLineEdit>("FindEdit1"); }
    // Called after set-up, so that the next comparisons see only what the tested step caused.
    void Forget() {
        said.clear();
        fired.clear();
    }

    QMainWindow window;
    // Owned by the window through its central widget; never delete it here.
    FindBar* bar = nullptr;
    QStringList said;
    QStringList fired;
};

// Types characters one by one as a keyboard does, Cyrillic included (QTest::keyClicks sends
// only Latin-1).
void Type(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        // Qt's key codes for letters are the upper-case Unicode values, while the text carries the
        // character as typed: for "к" (U+043A) the key is 0x041A and the text stays "к". The field
        // inserts the text.
        QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(ch.toUpper().unicode()),
                            QString(ch), Qt::NoModifier);
    }
}

// Pixels of text (dark grey) and of the progress bar's chunk (the highlight's hue) in an area.
int Ink(const QImage& image, const QRect& area) {
    int ink = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=. An empty
    // area runs no loop and counts 0.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel(image.pixel(x, y));
            // The comparison adds 1 or 0. The saturation limit keeps dark but coloured pixels,
            // such as a dark highlight, from passing as text.
            ink += pixel.value() < 96 && pixel.saturation() < 60;
        }
    }
    return ink;
}
int Chunk(const QImage& image, const QRect& area) {
    // Taken from the palette at run time, so the test follows the highlight colour of the system
    // it runs on.
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    int chunk = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel(image.pixel(x, y));
            // With a highlight hue of 210, hues 199 to 221 count. The saturation limit leaves out
            // greys and pale tints, whose hue says little.
            chunk += std::abs(pixel.hue() - highlight.hue()) < 12 && pixel.saturation() > 80;
        }
    }
    return chunk;
}

}  // namespace

// Qt Test runs the private slots as tests; one whose name ends in _data supplies the rows for the
// test of the same name, which then runs once per row.
class FindBarTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Harness> harness_;

    // The returned reference is good until cleanup or the next Start, which destroys the previous
    // harness after building the new one.
    Harness& Start(bool spelling) {
        harness_ = std::make_unique<Harness>(spelling);
        return *harness_;
    }
    // Waits for activation and returns false on a timeout, so callers wrap it in QVERIFY and stop
    // there instead of failing later on lost keys.
    static bool Active(Harness& h) { return QTest::qWaitForWindowActive(&h.window); }

private slots:
    // Qt Test calls this after each test and each data row, also when a failed check has returned
    // early, so no window stays behind to hold the focus.
    void cleanup() { harness_.reset(); }

    void theBarIsLaidOutAsTheWindowHadIt_data() {
        QTest::addColumn<bool>("spelling");
        QTest::addColumn<int>("width");
        // Rectangles in the order of the name list in the test. An empty {} stands for a child
        // that must not exist.
        QTest::addColumn<QList<QRect>>("edit_repeats_unknown_count_progress_cancel");
        // Count and progress share the left edge 272, as one replaces the other. Progress ends at
        // 272 + 89 = 361 and the cross fills 363 to 385.
        QTest::newRow("spelling") << true << 385
                                  << QList<QRect>{{0, 2, 110, 22},  {114, 2, 66, 22},
                                                  {182, 2, 88, 22}, {272, 2, 113, 22},
                                                  {272, 5, 89, 16}, {363, 2, 22, 22}};
        // The 200 extra pixels go to the count (113 to 313) and the progress (89 to 289), and move
        // the cross from 363 to 563. The field and the options keep their places.
        QTest::newRow("spelling, grown")
            << true << 585 << QList<QRect>{{0, 2, 110, 22},   {114, 2, 66, 22},  {182, 2, 88, 22},
                                           {272, 2, 313, 22}, {272, 5, 289, 16}, {563, 2, 22, 22}};
        QTest::newRow("no spelling")
            << false << 385
            << QList<QRect>{{0, 2, 200, 22}, {206, 2, 80, 22}, {}, {290, 2, 95, 22}, {}, {}};
        QTest::newRow("no spelling, grown")
            << false << 585
            << QList<QRect>{{0, 2, 200, 22}, {206, 2, 80, 22}, {}, {290, 2, 295, 22}, {}, {}};
    }
    void theBarIsLaidOutAsTheWindowHadIt() {
        QFETCH(bool, spelling);
        QFETCH(int, width);
        QFETCH(QList<QRect>, edit_repeats_unknown_count_progress_cancel);
        // Has no parent and no geometry set, so this is the size that the bar gives itself.
        const FindBar unplaced(spelling);
        QCOMPARE(unplaced.size(), QSize(385, 26));
        QCOMPARE(unplaced.sizeHint(), QSize(385, 26));
        Harness& h = Start(spelling);
        FindBar& bar = *h.bar;
        QCOMPARE(bar.objectName(), u"FindBar1"_qs);
        bar.resize(width, 40);
        QCOMPARE(bar.height(), 26);  // one line, whatever it is given
        QList<QRect> laidOut;
        for (const char* name : {"FindEdit1", "Repeats1", "Unknown1", "FindCount1",
                                 "SpellProgress1", "SpellCancel1"}) {
            const auto* child = bar.findChild<QWidget*>(QString::fromLatin1(name));
            // A missing child yields a null rectangle, equal to the {} in the data, so this also
            // checks which children exist.
            laidOut.append(child ? child->geometry() : QRect());
        }
        QCOMPARE(laidOut, edit_repeats_unknown_count_progress_cancel);
        const auto* edit = bar.findChild<QLineEdit*>(u"FindEdit1"_qs);
        QCOMPARE(edit->placeholderText(), u"Найти"_qs);
        QCOMPARE(edit->maxLength(), 1024);
        QCOMPARE(bar.findChild<QCheckBox*>(u"Repeats1"_qs)->text(), u"Повторы"_qs);
        if (spelling) {
            QCOMPARE(bar.findChild<QCheckBox*>(u"Unknown1"_qs)->text(), u"Незнакомые"_qs);
            QCOMPARE(bar.findChild<QCheckBox*>(u"Unknown1"_qs)->toolTip(),
                     u"Только слова, которых нет в словаре русского языка"_qs);
            QCOMPARE(bar.findChild<QToolButton*>(u"SpellCancel1"_qs)->toolTip(),
                     u"Остановить проверку"_qs);
        }
    }

    void keysInTheFieldEditItOrSayWhatTheUserWants_data() {
        // Typed letter by letter before the keys are sent; the last three columns tell the state
        // and the records after the keys alone.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("fired");
        const QString cat = u"кот"_qs;
        const QStringList none;
        const QStringList changed{u"criteria"_qs};
        // One QKeySequence holds at most four strokes, separated by commas; the copy and paste row
        // below uses all four.
        const auto keys = [](const char* text) { return QKeySequence(QString::fromLatin1(text)); };
        QTest::newRow("Esc closes")
            << cat << keys("Esc") << cat << QStringList{u"close"_qs} << none;
        QTest::newRow("Down") << cat << keys("Down") << cat << QStringList{u"list"_qs} << none;
        QTest::newRow("Return") << cat << keys("Return") << cat << QStringList{u"list"_qs} << none;
        QTest::newRow("Enter") << cat << keys("Enter") << cat << QStringList{u"list"_qs} << none;
        QTest::newRow("keypad Enter") << cat << QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)
                                      << cat << QStringList{u"list"_qs} << none;
        // Home puts the caret before "к", so Del leaves "от".
        QTest::newRow("Delete") << cat << keys("Home, Del") << u"от"_qs << changed << none;
        // The caret stands after the last letter, so there is nothing to delete; the key must
        // still not reach the window's Delete.
        QTest::newRow("Delete at the end") << cat << keys("Del") << cat << none << none;
        QTest::newRow("Delete, empty") << QString() << keys("Del") << QString() << none << none;
        QTest::newRow("Backspace") << cat << keys("Backspace") << u"ко"_qs << changed << none;
        QTest::newRow("Shift+Left, Delete")
            << cat << keys("Shift+Left, Del") << u"ко"_qs << changed << none;
        // Left puts the caret between "о" and "т", Shift+Home selects "ко", and Backspace removes
        // it in one change.
        QTest::newRow("Left, Shift+Home, Backspace")
            << cat << keys("Left, Shift+Home, Backspace") << u"т"_qs << changed << none;
        // Letters typed in a row are undone as one step, so the whole word goes with a single
        // change.
        QTest::newRow("Ctrl+Z") << cat << keys("Ctrl+Z") << QString() << changed << none;
        QTest::newRow("Ctrl+Z, nothing to undo")
            << QString() << keys("Ctrl+Z") << QString() << none << none;
        QTest::newRow("Ctrl+Shift+Z") << cat << keys("Ctrl+Z, Ctrl+Shift+Z") << cat
                                      << QStringList{u"criteria"_qs, u"criteria"_qs} << none;
        QTest::newRow("Ctrl+Y") << cat << keys("Ctrl+Z, Ctrl+Y") << cat
                                << QStringList{u"criteria"_qs, u"criteria"_qs} << none;
        QTest::newRow("Ctrl+Y, nothing to redo") << cat << keys("Ctrl+Y") << cat << none << none;
        QTest::newRow("Ctrl+A, Ctrl+X")
            << cat << keys("Ctrl+A, Ctrl+X") << QString() << changed << none;
        // Copying changes nothing and End drops the selection, so the paste appends to "кот"
        // instead of replacing it: one change. The row overwrites the clipboard.
        QTest::newRow("Ctrl+C, Ctrl+V")
            << cat << keys("Ctrl+A, Ctrl+C, End, Ctrl+V") << u"коткот"_qs << changed << none;
        QTest::newRow("Ctrl+Backspace")
            << cat << keys("Ctrl+Backspace") << QString() << changed << none;
        QTest::newRow("Ctrl+Delete")
            << cat << keys("Home, Ctrl+Del") << QString() << changed << none;
        // From here on the field must let the key through: the text stays, the bar says nothing
        // and the window's action fires.
        QTest::newRow("Insert") << cat << keys("Ins") << cat << none << QStringList{u"Add"_qs};
        QTest::newRow("Ctrl+S") << cat << keys("Ctrl+S") << cat << none << QStringList{u"Save"_qs};
        QTest::newRow("Ctrl+N") << cat << keys("Ctrl+N") << cat << none << QStringList{u"New"_qs};
        QTest::newRow("Ctrl+O") << cat << keys("Ctrl+O") << cat << none << QStringList{u"Open"_qs};
        QTest::newRow("Ctrl+F") << cat << keys("Ctrl+F") << cat << none << QStringList{u"Find"_qs};
        QTest::newRow("F1") << cat << keys("F1") << cat << none << QStringList{u"Help"_qs};
    }
    void keysInTheFieldEditItOrSayWhatTheUserWants() {
        QFETCH(QString, typed);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, text);
        QFETCH(QStringList, said);
        QFETCH(QStringList, fired);
        Harness& h = Start(true);
        QVERIFY(Active(h));
        h.Edit()->setFocus();
        Type(h.Edit(), typed);
        QCOMPARE(h.bar->Text(), typed);
        QCOMPARE(h.said.size(), typed.size());  // a change for each letter
        QCOMPARE(h.fired, QStringList());
        // Drops the changes that typing caused, as the expected lists cover only the keys under
        // test.
        h.Forget();
        QTest::keySequence(h.Edit(), keys);
        QCOMPARE(h.bar->Text(), text);
        QCOMPARE(h.said, said);
        QCOMPARE(h.fired, fired);
    }

    void escAnywhereInTheBarClosesIt_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("Повторы") << u"Repeats1"_qs;
        QTest::newRow("Незнакомые") << u"Unknown1"_qs;
        QTest::newRow("✕") << u"SpellCancel1"_qs;
    }
    void escAnywhereInTheBarClosesIt() {
        QFETCH(QString, focus);
        Harness& h = Start(true);
        QVERIFY(Active(h));
        // The cross is on view only with the progress, and a hidden widget can't take the focus,
        // so its row needs this.
        h.bar->ShowProgress(10);
        auto* widget = h.bar->findChild<QWidget*>(focus);
        widget->setFocus();
        QVERIFY(widget->hasFocus());
        QTest::keyClick(widget, Qt::Key_Escape);
        QCOMPARE(h.said, QStringList{u"close"_qs});
        QCOMPARE(h.fired, QStringList());
        // Other keys there are the window's.
        QTest::keyClick(widget, Qt::Key_Insert);
        QCOMPARE(h.fired, QStringList{u"Add"_qs});
    }

    void theOptionsSayWhenTheyChange() {
        Harness& h = Start(true);
        QVERIFY(Active(h));
        QVERIFY(!h.bar->Repeats());
        QVERIFY(!h.bar->Unknown());
        QTest::mouseClick(h.Find<QCheckBox>("Repeats1"), Qt::LeftButton);
        QVERIFY(h.bar->Repeats());
        QCOMPARE(h.said, QStringList{u"criteria"_qs});
        h.Find<QCheckBox>("Unknown1")->setFocus();
        // Space toggles a focused check box, so this covers the keyboard as the click above covers
        // the mouse.
        QTest::keyClick(h.Find<QCheckBox>("Unknown1"), Qt::Key_Space);
        QVERIFY(h.bar->Unknown());
        QCOMPARE(h.said, (QStringList{u"criteria"_qs, u"criteria"_qs}));
        QCOMPARE(h.fired, QStringList());
    }

    void crossStopsTheScanAndDropsUnknown() {
        Harness& h = Start(true);
        QVERIFY(Active(h));
        h.Find<QCheckBox>("Unknown1")->setChecked(true);
        h.bar->ShowProgress(40);
        // Forgets the change that checking the box above has signalled.
        h.Forget();
        QTest::mouseClick(h.Find<QToolButton>("SpellCancel1"), Qt::LeftButton);
        QCOMPARE(h.said, (QStringList{u"cancel"_qs, u"criteria"_qs}));  // stopped, then redone
        QVERIFY(!h.bar->Unknown());
        QVERIFY(h.Edit()->hasFocus());
        QVERIFY(h.Find<QProgressBar>("SpellProgress1")->isVisible());  // until the owner says
        h.bar->HideProgress();
        QVERIFY(!h.Find<QProgressBar>("SpellProgress1")->isVisible());
        QVERIFY(!h.Find<QToolButton>("SpellCancel1")->isVisible());
        QVERIFY(h.Find<QLabel>("FindCount1")->isVisible());
    }

    void activateSelectsTheTextToReplace() {
        Harness& h = Start(true);
        QVERIFY(Active(h));
        h.Edit()->setFocus();
        Type(h.Edit(), u"кот"_qs);
        // Moves the focus off the field, so that Activate has to bring it back.
        h.Find<QCheckBox>("Repeats1")->setFocus();
        h.bar->Activate();
        QVERIFY(h.Edit()->hasFocus());
        QCOMPARE(h.Edit()->selectedText(), u"кот"_qs);
        // Typing replaces a selection; had the text not been selected, the field would now hold
        // more than "д".
        Type(h.Edit(), u"д"_qs);
        QCOMPARE(h.bar->Text(), u"д"_qs);
    }

    void clearEmptiesTheFieldQuietlyAndKeepsTheOptions() {
        Harness& h = Start(true);
        QVERIFY(Active(h));
        h.Edit()->setFocus();
        Type(h.Edit(), u"кот"_qs);
        h.Find<QCheckBox>("Repeats1")->setChecked(true);
        h.Find<QCheckBox>("Unknown1")->setChecked(true);
        // Typing and both options have signalled by now; without this the check for silence after
        // Clear would fail.
        h.Forget();
        h.bar->Clear();
        QCOMPARE(h.bar->Text(), QString());
        QCOMPARE(h.said, QStringList());
        QVERIFY(h.bar->Repeats());
        QVERIFY(h.bar->Unknown());
        // Closed by mistake: Ctrl+Z in the field brings the text back.
        h.bar->Activate();
        // The undo is an edit by the user, so unlike Clear it does signal. It must also stay in
        // the field and not trigger the window's Undo.
        QTest::keyClick(h.Edit(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(h.bar->Text(), u"кот"_qs);
        QCOMPARE(h.said, QStringList{u"criteria"_qs});
        QCOMPARE(h.fired, QStringList());
    }

    void theCountAndTheProgressReachTheScreen() {
        Harness& h = Start(true);
        QVERIFY(Active(h));
        auto* count = h.Find<QLabel>("FindCount1");
        auto* progress = h.Find<QProgressBar>("SpellProgress1");
        auto* cross = h.Find<QToolButton>("SpellCancel1");
        // The areas are taken once and used for shots with and without the progress, whichever
        // child is visible at the time.
        const QRect countArea = count->geometry();
        const QRect barArea = progress->geometry();
        // The bar's left half without its frame: from {272, 5, 89, 16} this gives x 275 to 312 and
        // y 8 to 17, 38 by 10 pixels. The right half is the same shifted by 44, x 319 to 356, so
        // neither touches the middle, where the chunk ends at 50%.
        const QRect left(barArea.left() + 3, barArea.top() + 3, barArea.width() / 2 - 6,
                         barArea.height() - 6);
        const QRect right = left.translated(barArea.width() / 2, 0);
        const QRect crossArea = cross->geometry();
        // Painting reaches the screen some time after a call, so the first check after a change
        // retries until it holds or times out. Later checks can then look at once.
        QTRY_COMPARE(Ink(OnScreen(h.bar), countArea), 0);  // nothing counted yet

        h.bar->SetCount(u"12 из 340"_qs);
        QCOMPARE(count->toolTip(), u"12 из 340"_qs);
        QTRY_VERIFY(Ink(OnScreen(h.bar), countArea) > 20);
        // The measure for the longer text; the checks below compare with it because absolute
        // counts depend on the font.
        const int countInk = Ink(OnScreen(h.bar), countArea);
        QCOMPARE(Chunk(OnScreen(h.bar), barArea), 0);

        h.bar->ShowProgress(50);
        // Over half of the area, 190 of 380 pixels, must have the highlight's hue, which leaves
        // room for shading in the style.
        QTRY_VERIFY(Chunk(OnScreen(h.bar), left) > left.width() * left.height() / 2);
        QVERIFY(!count->isVisible());  // nor read out under the bar
        QImage shot = OnScreen(h.bar);
        QCOMPARE(Chunk(shot, right), 0);
        QVERIFY(Ink(shot, crossArea) > 5);                                    // the ✕
        // Cutting 24 from the width of 113 leaves 89, the width of the progress bar, so the cross
        // at 363 is not counted as text. A quarter of the count's ink is allowed for dark pixels
        // of the bar itself.
        QVERIFY(Ink(shot, countArea.adjusted(0, 0, -24, 0)) < countInk / 4);  // no count

        h.bar->ShowProgress(100);
        QTRY_VERIFY(Chunk(OnScreen(h.bar), right) > right.width() * right.height() / 2);

        h.bar->SetCount(u"3 из 5"_qs);  // counted meanwhile, shown after
        h.bar->HideProgress();
        QTRY_COMPARE(Chunk(OnScreen(h.bar), barArea), 0);
        shot = OnScreen(h.bar);
        QVERIFY(Ink(shot, countArea) > 10);
        QVERIFY(Ink(shot, countArea) < countInk);  // fewer letters than before
        // The count's label reaches under the cross, to 385, but this text is too short to get
        // there, so ink here would mean that the cross is still painted.
        QCOMPARE(Ink(shot, crossArea), 0);
    }

    void withoutSpellingThereIsNoUnknownNorProgress() {
        Harness& h = Start(false);
        QVERIFY(Active(h));
        QVERIFY(!h.bar->findChild<QCheckBox*>(u"Unknown1"_qs));
        // Asks by type without a name, so a progress bar under another name would be found too.
        QVERIFY(!h.bar->findChild<QProgressBar*>());
        QVERIFY(!h.bar->findChild<QToolButton*>());
        QVERIFY(!h.bar->Unknown());
        auto* count = h.Find<QLabel>("FindCount1");
        h.bar->SetCount(u"12 из 340"_qs);
        // Must be harmless without a progress bar: the count stays visible and painted.
        h.bar->ShowProgress(50);
        QVERIFY(count->isVisible());
        QTRY_VERIFY(Ink(OnScreen(h.bar), count->geometry()) > 20);
        QCOMPARE(Chunk(OnScreen(h.bar), count->geometry()), 0);  // no bar where it would be
    }
};

// Supplies main with a QApplication, which widgets need, and runs the class's tests. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(FindBarTest)
#include "FindBarTest.moc"
