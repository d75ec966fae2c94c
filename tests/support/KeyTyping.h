/*
 * Sends each character or braced key name of a string as one press and release through QTest, left
 * to right. Every event is sent with a null widget, so Qt looks up the receiver anew each time:
 * when a key moves the focus or opens a popup, the keys after it go to the new place. An
 * application with a focused widget must therefore be up before the call.
 */
#pragma once

#include <QApplication>
#include <QString>
#include <QTest>

// Types keys as a user would, into whatever has the keyboard focus. Plain characters are typed
// one by one (Cyrillic included); {BS} {DEL} {ENTER} {TAB} {BTAB} {ESC} {INS} {HOME} {END}
// {UP} {DOWN} {PGDN} {PGUP} {F1} {SHIFT+INS}, {CTRL+V}
// (a letter), {CTRL+TAB}, {CTRL+SHIFT+TAB}, {CTRL+PGDN} and {CTRL+PGUP} name keys.
inline void TypeKeys(const QString& keys) {
    struct Named {
        const char16_t* name;
        Qt::Key key;
        const char16_t* text;
        Qt::KeyboardModifiers modifiers;
    };
    // Only the CTRL+ prefix is taken apart below; SHIFT+INS is matched here as a whole name. BTAB
    // carries Shift because Qt reports Shift+Tab as Key_Backtab with that modifier.
    static const Named named[] = {
        {u"BS", Qt::Key_Backspace, u"\b", Qt::NoModifier},
        {u"DEL", Qt::Key_Delete, u"\x7f", Qt::NoModifier},
        {u"ENTER", Qt::Key_Return, u"\r", Qt::NoModifier},
        {u"TAB", Qt::Key_Tab, u"\t", Qt::NoModifier},
        {u"BTAB", Qt::Key_Backtab, u"", Qt::ShiftModifier},
        {u"ESC", Qt::Key_Escape, u"\x1b", Qt::NoModifier},
        {u"INS", Qt::Key_Insert, u"", Qt::NoModifier},
        {u"SHIFT+INS", Qt::Key_Insert, u"", Qt::ShiftModifier},
        {u"HOME", Qt::Key_Home, u"", Qt::NoModifier},
        {u"END", Qt::Key_End, u"", Qt::NoModifier},
        {u"UP", Qt::Key_Up, u"", Qt::NoModifier},
        {u"DOWN", Qt::Key_Down, u"", Qt::NoModifier},
        {u"PGDN", Qt::Key_PageDown, u"", Qt::NoModifier},
        {u"PGUP", Qt::Key_PageUp, u"", Qt::NoModifier},
        {u"F1", Qt::Key_F1, u"", Qt::NoModifier},
    };
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys.at(i) == u'{') {
            const qsizetype close = keys.indexOf(u'}', i);
            const QString name = keys.mid(i + 1, close - i - 1);
            // Leaves i on the closing brace, and the loop's own step then passes it: for "{DEL}x"
            // i becomes 4 and the next character read is x.
            i = close;
            if (name.startsWith(u"CTRL+")) {
                QString rest = name.mid(5);
                Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
                if (rest.startsWith(u"SHIFT+")) {
                    modifiers |= Qt::ShiftModifier;
                    rest = rest.mid(6);
                }
                const bool shift = modifiers & Qt::ShiftModifier;
                if (rest == u"TAB") {
                    QTest::sendKeyEvent(QTest::Click, static_cast<QWidget*>(nullptr),
                                        shift ? Qt::Key_Backtab : Qt::Key_Tab, QString(),
                                        modifiers);
                } else if (rest == u"PGDN" || rest == u"PGUP") {
                    QTest::sendKeyEvent(QTest::Click, static_cast<QWidget*>(nullptr),
                                        rest == u"PGDN" ? Qt::Key_PageDown : Qt::Key_PageUp,
                                        QString(), modifiers);
                } else {
                    // Needs a capital Latin letter: Qt's key codes for A to Z equal their ASCII
                    // codes, and the text is the control character a keyboard gives, so V (0x56)
                    // sends 0x16.
                    const char16_t letter = rest.at(0).unicode();
                    QTest::sendKeyEvent(QTest::Click, static_cast<QWidget*>(nullptr),
                                        static_cast<Qt::Key>(letter),
                                        QString(QChar(letter - u'A' + 1)), modifiers);
                }
                continue;
            }
            // A name found nowhere in the table sends no key at all.
            for (const Named& n : named) {
                if (name == QStringView(n.name)) {
                    QTest::sendKeyEvent(QTest::Click, static_cast<QWidget*>(nullptr), n.key,
                                        QString::fromUtf16(n.text), n.modifiers);
                }
            }
            continue;
        }
        // Latin letters share one key code for both cases, so 'a' and 'A' differ only in the
        // event's text. Characters beyond ASCII go as Key_unknown, and the receiver has just the
        // text to go by.
        const QChar ch = keys.at(i);
        const Qt::Key code =
            ch.unicode() < 0x80 ? static_cast<Qt::Key>(ch.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, static_cast<QWidget*>(nullptr), code, QString(ch),
                            Qt::NoModifier);
    }
}
