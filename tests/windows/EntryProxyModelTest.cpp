#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <random>
#include <unordered_map>

#include "Dictionary.h"
#include "EntryMatcher.h"
#include "EntryProxyModel.h"
#include "FindController.h"
#include "RussianSpelling.h"
#include "SpellScan.h"
#include "Speller.h"
#include "TestText.h"
#include "WordListModel.h"

namespace {

// The words the proxy shows, top to bottom.
QStringList Shown(const QAbstractItemModel& model, int column = 0) {
    QStringList words;
    for (int row = 0; row < model.rowCount(); ++row) {
        words << model.index(row, column).data().toString();
    }
    return words;
}

// Splitting an empty string would give a list of one empty word, so no words is a case of its own.
QStringList Split(const QString& words) {
    return words.isEmpty() ? QStringList() : words.split(u' ');
}

// A page's list, its model and proxy, watched by Qt's model tester at every change.
struct Page {
    // The order of the members matters: each is built from those above it and destroyed before
    // them, so no model or tester outlives what it points to.
    WordList list;
    WordListModel model{list};
    EntryProxyModel proxy{&model};
    QAbstractItemModelTester modelTester{&model,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester proxyTester{&proxy,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest};

    // An entry is one byte string, "word;hint". Tests that look only at words leave the hint as
    // "x".
    void Add(std::u16string_view word, std::u16string_view hint = u"x") {
        list.Append(W(word) + ";" + W(hint));
    }
};

}  // namespace

class EntryProxyModelTest : public QObject {
    Q_OBJECT

    // The dictionary's verdicts on the words of the big page, judged once for every row of a
    // test's table.
    std::unordered_map<std::string, bool> known_;

private slots:
    void followsTheListWhileFiltered() {
        Page page;
        for (const auto* word : {u"КОТ", u"ДОМ", u"ЛЕС", u"СОМ"}) {
            page.Add(word);
        }
        // The list's own row numbers: 1 is ДОМ and 3 is СОМ.
        page.proxy.SetRows(std::vector<int>{1, 3});
        QCOMPARE(Shown(page.proxy), Split(u"ДОМ СОМ"_qs));
        page.list.Insert(0, W(u"ЛУК;x"));  // an entry added while filtered stays in sight
        QCOMPARE(Shown(page.proxy), Split(u"ЛУК ДОМ СОМ"_qs));
        page.list.Remove(1);  // КОТ, hidden
        QCOMPARE(Shown(page.proxy), Split(u"ЛУК ДОМ СОМ"_qs));
        // The list is now ЛУК ДОМ ЛЕС СОМ. Row 1 shown is ДОМ, row 1 of the list as well, since
        // the insertion and the removal before it cancel out.
        QCOMPARE(page.proxy.SourceRow(1), 1);
        QCOMPARE(page.proxy.ShownRow(2), -1);  // ЛЕС, hidden
        page.list.Replace(3, W(u"СЫР;x"));
        QCOMPARE(Shown(page.proxy), Split(u"ЛУК ДОМ СЫР"_qs));
        page.list.Remove(1);  // ДОМ, shown
        QCOMPARE(Shown(page.proxy), Split(u"ЛУК СЫР"_qs));
        page.list.Append(W(u"ЖУК;x"));
        QCOMPARE(Shown(page.proxy), Split(u"ЛУК СЫР ЖУК"_qs));
        // The list is ЛУК ЛЕС СЫР ЖУК. Once ЛУК is hidden СЫР is the first row shown, so the 2
        // below is its row in the list, not its place on screen.
        page.proxy.HideRow(0);
        page.proxy.ShowRow(1, 2);  // ЛЕС before СЫР
        QCOMPARE(Shown(page.proxy), Split(u"ЛЕС СЫР ЖУК"_qs));
        // A list filled anew shows every row.
        page.list.Clear();
        WordList loaded;
        loaded.Append(W(u"ЯК;x"));
        loaded.Append(W(u"ОСА;x"));
        page.list.AppendAll(std::move(loaded));
        // Emptying and refilling the list drops the filter; the old row numbers would mean nothing
        // for the new entries.
        QVERIFY(!page.proxy.Filtered());
        QCOMPARE(Shown(page.proxy), Split(u"ЯК ОСА"_qs));
    }

    // A big list is searched on several threads: the same rows, in order, as one pass finds.
    void aBigListIsSearchedAsOnePassWould() {
        WordList list;
        std::mt19937 random(9);
        std::string entry = "-----;x";
        for (int i = 0; i < 300000; ++i) {
            for (int k = 0; k < 5; ++k) {
                // Bytes 0xC0 to 0xDF are the 32 capitals А to Я of Windows-1251, which leave out
                // Ё. Only the five dashes are overwritten, so the ";x" stays.
                entry[static_cast<std::size_t>(k)] = static_cast<char>(0xC0 + random() % 32);
            }
            list.Append(entry);
        }
        for (const QString& text : {u"к"_qs, u"?а?"_qs, u"x"_qs, u"ЯЯ"_qs}) {
            const EntryMatcher matcher(text);
            // The reference answer is one plain loop with the same matcher. What is tested is
            // therefore how the rows are shared out and joined again, not what counts as a match.
            std::vector<int> expected;
            for (int row = 0; row < list.Count(); ++row) {
                if (matcher.Matches(list.Get(row))) {
                    expected.push_back(row);
                }
            }
            QCOMPARE(FindRows(list, matcher, false), expected);
            // A search among given rows must return just those of them that match. If the whole
            // search found 2, 3 and 7, the odd rows would give 3 and 7.
            std::vector<int> odd;
            for (int row = 1; row < list.Count(); row += 2) {
                odd.push_back(row);
            }
            std::vector<int> expectedOdd;
            std::copy_if(expected.begin(), expected.end(), std::back_inserter(expectedOdd),
                         [](int row) { return row % 2 == 1; });
            QCOMPARE(FindRowsAmong(list, matcher, odd), expectedOdd);
        }
    }

    void compareEntries_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("column");
        // The sign of the result: -1 when a comes first, 1 when b does, 0 when they are equal.
        // Column 0 compares words and column 1 hints, so in the hint rows the words А and Б must
        // not count.
        QTest::addColumn<int>("sign");
        QTest::newRow("alphabet") << u"АБВ;x"_qs << u"АБГ;x"_qs << 0 << -1;
        QTest::newRow("Я last") << u"ЯБЛОКО;x"_qs << u"ЁЖ;x"_qs << 0 << 1;
        QTest::newRow("shorter first") << u"ДОМ;x"_qs << u"ДОМА;x"_qs << 0 << -1;
        QTest::newRow("hint case ignored") << u"А;Дом"_qs << u"Б;дом"_qs << 1 << 0;
        QTest::newRow("Ё beside Е, before Ж") << u"А;ёж"_qs << u"Б;жук"_qs << 1 << -1;
        QTest::newRow("Ё after Е") << u"А;ёж"_qs << u"Б;еж"_qs << 1 << 1;
        // Taken as a plain Е, Ё would leave ж against з to decide and put ЁЖ first. The expected 1
        // shows that Ё is a letter of its own after Е, and that the first letter settles it.
        QTest::newRow("Ё before Ж in upper case") << u"А;ЁЖ"_qs << u"Б;ез"_qs << 1 << 1;
        QTest::newRow("Latin before Cyrillic") << u"А;zebra"_qs << u"Б;арка"_qs << 1 << -1;
        QTest::newRow("Latin case ignored") << u"А;Abc"_qs << u"Б;abd"_qs << 1 << -1;
        QTest::newRow("digits before letters") << u"А;9 дней"_qs << u"Б;а"_qs << 1 << -1;
        // The hints agree in six letters and differ in the seventh, ж against з, so a comparison
        // that stopped short would call them equal.
        QTest::newRow("hint past the key's letters")
            << u"А;абвгдеж"_qs << u"Б;абвгдез"_qs << 1 << -1;
    }
    void compareEntries() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, column);
        QFETCH(int, sign);
        const int c =
            EntryProxyModel::CompareEntries(W(a.toStdU16String()), W(b.toStdU16String()), column);
        // Only the sign is promised, so a result of any size is brought down to -1, 0 or 1.
        QCOMPARE((c > 0) - (c < 0), sign);
    }

    void sortsAndFollowsTheListSorted() {
        Page page;
        for (const auto* word : {u"КОТ", u"ДОМ", u"ЛЕС", u"АЛЬ", u"ДОМ"}) {
            page.Add(word, word);
        }
        // The selection holds an index of the proxy, which stays on its entry only if the proxy
        // moves its persistent indexes whenever it reorders its rows. ЛЕС starts at row 2 and is
        // followed through the sorts and edits below.
        QItemSelectionModel selection(&page.proxy);
        selection.setCurrentIndex(page.proxy.index(2, 0), QItemSelectionModel::ClearAndSelect);
        page.proxy.sort(0, Qt::AscendingOrder);
        QCOMPARE(Shown(page.proxy), Split(u"АЛЬ ДОМ ДОМ КОТ ЛЕС"_qs));
        QCOMPARE(selection.currentIndex().row(), 4);  // ЛЕС stays selected
        QCOMPARE(page.proxy.SourceRow(1), 1);         // equal words in the file's order
        QCOMPARE(page.proxy.SourceRow(2), 4);
        page.proxy.sort(0, Qt::DescendingOrder);
        QCOMPARE(Shown(page.proxy), Split(u"ЛЕС КОТ ДОМ ДОМ АЛЬ"_qs));
        QCOMPARE(selection.currentIndex().row(), 0);
        // Added, changed and removed entries keep their places in the order.
        page.Add(u"МАК");
        QCOMPARE(Shown(page.proxy), Split(u"МАК ЛЕС КОТ ДОМ ДОМ АЛЬ"_qs));
        // The row is the list's, where КОТ is still first however the proxy is sorted. The new
        // word ЯК moves to the top of the descending order.
        page.list.Replace(0, W(u"ЯК;x"));  // КОТ
        QCOMPARE(Shown(page.proxy), Split(u"ЯК МАК ЛЕС ДОМ ДОМ АЛЬ"_qs));
        QCOMPARE(selection.currentIndex().data().toString(), u"ЛЕС"_qs);
        page.list.Remove(1);  // the first ДОМ
        QCOMPARE(Shown(page.proxy), Split(u"ЯК МАК ЛЕС ДОМ АЛЬ"_qs));
        // Column -1 takes the sorting off, and the list's own order returns with the edits made
        // meanwhile: ЯК, ЛЕС, АЛЬ, ДОМ, МАК.
        page.proxy.sort(-1);
        QCOMPARE(Shown(page.proxy), Split(u"ЯК ЛЕС АЛЬ ДОМ МАК"_qs));
        QCOMPARE(selection.currentIndex().data().toString(), u"ЛЕС"_qs);
        // Sorted and filtered: the filter's rows in order, and back to the filter's own order.
        page.proxy.SetRows(std::vector<int>{4, 0, 2});
        page.proxy.sort(1, Qt::AscendingOrder);
        QCOMPARE(Shown(page.proxy), Split(u"ЯК МАК АЛЬ"_qs));  // "x" is Latin
        page.proxy.sort(-1);
        QCOMPARE(Shown(page.proxy), Split(u"МАК ЯК АЛЬ"_qs));
        // A whole file read into a sorted list comes sorted.
        page.proxy.sort(0, Qt::AscendingOrder);
        page.list.Clear();
        WordList loaded;
        // The last letter runs backwards from Г (99 % 32 = 3) through А and on to Я again, so the
        // file is far from sorted. A hundred entries share 32 endings, so equal words occur and
        // neighbours are compared with <=.
        for (int i = 99; i >= 0; --i) {
            loaded.Append(W(u"СЛОВО") + std::string(1, static_cast<char>(0xC0 + i % 32)) + ";x");
        }
        page.list.AppendAll(std::move(loaded));
        QCOMPARE(page.proxy.rowCount(), 100);
        for (int row = 1; row < 100; ++row) {
            QVERIFY(page.proxy.index(row - 1, 0).data().toString() <=
                    page.proxy.index(row, 0).data().toString());
        }
    }

    // Random Adds, Changes and Deletes as the commands and their undo make them, some typed in
    // the word dialog, while the find bar filters: with «Повторы» the rows shown are always
    // exactly the entries whose word stands more than once among those that match; with a text,
    // exactly the entries that match and those typed since (an undo or redo of one follows the
    // text again), and the next letter typed shows exactly what the whole text finds, though it
    // only grows.
    void theFindBarsRowsFollowEveryChange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("repeats");
        QTest::addColumn<bool>("sorted");
        QTest::newRow("repeats") << QString() << true << false;
        QTest::newRow("repeats, sorted by hint") << QString() << true << true;
        QTest::newRow("repeats of words with О") << u"О"_qs << true << false;
        QTest::newRow("a text") << u"О"_qs << false << false;
        QTest::newRow("a text, sorted by hint") << u"О"_qs << false << true;
    }
    void theFindBarsRowsFollowEveryChange() {
        QFETCH(QString, text);
        QFETCH(bool, repeats);
        QFETCH(bool, sorted);
        Dictionary dictionary;
        WordList& list = dictionary.List(5);
        std::array<std::unique_ptr<WordListModel>, kPageCount> models;
        std::array<std::unique_ptr<EntryProxyModel>, kPageCount> proxies;
        std::array<EntryProxyModel*, kPageCount> shown{};
        for (PageIndex p = 0; p < kPageCount; ++p) {
            models[static_cast<std::size_t>(p)] =
                std::make_unique<WordListModel>(dictionary.List(p));
            proxies[static_cast<std::size_t>(p)] =
                std::make_unique<EntryProxyModel>(models[static_cast<std::size_t>(p)].get());
            shown[static_cast<std::size_t>(p)] = proxies[static_cast<std::size_t>(p)].get();
        }
        EntryProxyModel& proxy = *shown[5];
        QAbstractItemModelTester tester(&proxy,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        FindController find(dictionary, shown, nullptr);
        const std::vector<std::string> words = {W(u"КОТ"), W(u"ДОМ"), W(u"ЛЕС"),
                                                W(u"РОТ"), W(u"МАК"), W(u"СОН")};
        std::mt19937 random(7);
        const auto word = [&] { return words[random() % words.size()]; };
        for (int i = 0; i < 12; ++i) {
            list.Append(word() + ";" + std::to_string(random() % 100));
        }
        if (sorted) {
            proxy.sort(1, Qt::AscendingOrder);
        }
        find.Apply(5, FindCriteria{text, repeats, false});
        const EntryMatcher matcher(text);
        std::vector<bool> typed(static_cast<std::size_t>(list.Count()));  // by list row
        for (int step = 0; step < 300; ++step) {
            const int count = list.Count();
            const auto kind = random() % 4;
            // Typed in the dialog (an Add or Change), or not (their undo or redo).
            const bool typing = (kind == 0 || (kind == 1 && count > 0)) && random() % 2 == 0;
            if (typing) {
                find.KeepTypedEntry(5);
            }
            switch (kind) {
                case 0: {  // Add, or the undo of a Delete
                    const int row = count == 0 ? 0 : static_cast<int>(random() % (count + 1));
                    list.Insert(row, word() + ";" + std::to_string(random() % 100));
                    typed.insert(typed.begin() + row, typing);
                    break;
                }
                case 1:  // Change, or its undo
                    if (count > 0) {
                        const int row = static_cast<int>(random() % count);
                        list.Replace(row, word() + ";" + std::to_string(random() % 100));
                        typed[static_cast<std::size_t>(row)] = typing;
                    }
                    break;
                default:  // Delete, or the undo of an Add
                    if (count > 0) {
                        const int row = static_cast<int>(random() % count);
                        list.Remove(row);
                        typed.erase(typed.begin() + row);
                    }
                    break;
            }
            std::vector<int> rows;
            for (int row = 0; row < proxy.rowCount(); ++row) {
                rows.push_back(proxy.SourceRow(row));
            }
            std::sort(rows.begin(), rows.end());
            std::vector<int> expected = FindRows(list, matcher, repeats);
            if (!repeats) {
                for (int row = 0; row < list.Count(); ++row) {
                    if (typed[static_cast<std::size_t>(row)]) {
                        expected.push_back(row);
                    }
                }
            }
            std::sort(expected.begin(), expected.end());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            QCOMPARE(rows, expected);
        }
        if (!repeats) {
            // A letter more shows exactly what the whole text finds, though entries that match
            // and entries that don't came while filtered.
            list.Append(W(u"КОТ;1"));
            list.Append(W(u"ЛЕС;2"));
            const QString longer = text + u"Т"_qs;
            find.Apply(5, FindCriteria{longer, false, false});
            std::vector<int> rows;
            for (int row = 0; row < proxy.rowCount(); ++row) {
                rows.push_back(proxy.SourceRow(row));
            }
            std::sort(rows.begin(), rows.end());
            QCOMPARE(rows, FindRows(list, EntryMatcher(longer), false));
            QVERIFY(!rows.empty());
        }
    }

    // «Незнакомые» on a page of 200,000 entries while the list changes under the scan (the
    // spelling's threads sending their verdicts to this one): once they are in, the page shows
    // exactly the entries of its list as it is then whose word the dictionary does not know,
    // and the entry typed meanwhile; the model tester sees every change.
    void aScanMeetsEveryChangeOfItsPage_data() {
        QTest::addColumn<QString>("change");
        for (const char* change : {"typed", "undone", "removed", "sorted", "emptied", "filled"}) {
            QTest::newRow(change) << QString::fromLatin1(change);
        }
    }
    void aScanMeetsEveryChangeOfItsPage() {
        QFETCH(QString, change);
        constexpr PageIndex kPage = 0;  // words of 13 letters
        Dictionary dictionary;
        std::mt19937 random(23);
        std::string word(13, '-');
        for (int i = 0; i < 200000; ++i) {
            for (char& letter : word) {
                letter = static_cast<char>(0xC0 + random() % 32);
            }
            dictionary.Append(kPage, word + ";" + std::to_string(i));
        }
        WordList& list = dictionary.List(kPage);
        std::array<std::unique_ptr<WordListModel>, kPageCount> models;
        std::array<std::unique_ptr<EntryProxyModel>, kPageCount> proxies;
        std::array<EntryProxyModel*, kPageCount> shown{};
        for (PageIndex p = 0; p < kPageCount; ++p) {
            models[static_cast<std::size_t>(p)] =
                std::make_unique<WordListModel>(dictionary.List(p));
            proxies[static_cast<std::size_t>(p)] =
                std::make_unique<EntryProxyModel>(models[static_cast<std::size_t>(p)].get());
            shown[static_cast<std::size_t>(p)] = proxies[static_cast<std::size_t>(p)].get();
        }
        EntryProxyModel& proxy = *shown[kPage];
        QAbstractItemModelTester tester(&proxy,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        SpellScan scan(RussianSpelling(), dictionary);
        FindController find(dictionary, shown, &scan);
        find.Apply(kPage, FindCriteria{QString(), false, true});
        QVERIFY(scan.Running());
        // At once, before any verdict is in.
        const std::string known = W(u"ПРЕПОДАВАТЕЛЬ;учитель");
        std::string typed;
        if (change == u"typed") {
            find.KeepTypedEntry(kPage);  // the word dialog's OK, then the Add
            list.Append(known);
            typed = known;
        } else if (change == u"undone") {
            list.Replace(7, known);  // the undo of a Change: it follows the bar
        } else if (change == u"removed") {
            list.Remove(3);
        } else if (change == u"sorted") {
            proxy.sort(0);
        } else {
            list.Clear();  // New, then (filled) Open
            if (change == u"filled") {
                WordList read;
                read.Append(W(u"ПРОИЗВАДИТЕЛЬ;опечатка"));
                read.Append(known);
                list.AppendAll(std::move(read));
            }
            find.Reapply();  // the window's answer to another dictionary
        }
        QTRY_VERIFY_WITH_TIMEOUT(!scan.Running() && !find.Scanning(), 60000);
        if (QTest::currentTestFailed()) {
            return;
        }
        Speller& speller = *RussianSpelling().Now();
        std::vector<int> expected;
        for (int row = 0; row < list.Count(); ++row) {
            const std::string_view entry = list.Get(row);
            const std::string word(entry.substr(0, 13));
            auto at = known_.find(word);
            if (at == known_.end()) {
                at = known_.emplace(word, speller.KnowsWord(word)).first;
            }
            if (!at->second || entry == typed) {
                expected.push_back(row);
            }
        }
        std::vector<int> rows;
        for (int row = 0; row < proxy.rowCount(); ++row) {
            rows.push_back(proxy.SourceRow(row));
        }
        const bool sorted = std::is_sorted(rows.begin(), rows.end(), [&](int a, int b) {
            return EntryProxyModel::CompareEntries(list.Get(a), list.Get(b), 0) < 0;
        });
        QCOMPARE(sorted, change == u"sorted" || rows.size() < 3);
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, expected);
        QVERIFY(expected.size() > 1000 || change == u"emptied" || change == u"filled");
    }
};

QTEST_MAIN(EntryProxyModelTest)
#include "EntryProxyModelTest.moc"
