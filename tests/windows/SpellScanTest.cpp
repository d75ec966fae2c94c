// The judging of «Незнакомые» on its own, without a window, against the real Russian dictionary.

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <random>

#include "Dictionary.h"
#include "RussianSpelling.h"
#include "SpellScan.h"
#include "Speller.h"
#include "TestText.h"

namespace {

// The rows of a page whose word the dictionary doesn't know, asked of the speller one by one.
std::vector<int> UnknownByHand(const WordList& list, std::size_t length) {
    Speller& speller = *RussianSpelling().Now();
    std::vector<int> rows;
    for (int row = 0; row < list.Count(); ++row) {
        if (!speller.KnowsWord(list.Get(row).substr(0, length))) {
            rows.push_back(row);
        }
    }
    return rows;
}

void AddRandomWords(WordList& list, std::size_t length, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::string entry(length, '-');
    entry += ";x";
    for (int i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < length; ++k) {
            entry[k] = static_cast<char>(0xC0 + random() % 32);
        }
        list.Append(entry);
    }
}

}  // namespace

class SpellScanTest : public QObject {
    Q_OBJECT

private slots:
    void aFewWordsAreJudgedAtOnce() {
        Dictionary dictionary;
        for (const char16_t* entry : {u"КОТ;x", u"КЫТ;x", u"ДОМ;x", u"ЫЫЫ;x"}) {
            dictionary.Append(5, W(entry));
        }
        SpellScan scan(RussianSpelling(), dictionary);
        QSignalSpy finished(&scan, &SpellScan::Finished);
        QCOMPARE(scan.Unknown(5, std::nullopt), (std::optional<std::vector<int>>{{1, 3}}));
        QCOMPARE(scan.Unknown(5, std::vector<int>{3, 0}),
                 (std::optional<std::vector<int>>{{3}}));  // among the rows given, in order
        QVERIFY(!scan.Running());
        QCOMPARE(finished.count(), 0);
    }

    // Many words go to the service's threads; the verdicts are kept by word, so that they belong
    // to the entries that hold the word, whatever moved meanwhile; the scan says it went stale.
    void aScanReportsGoesStaleAndHandsItsVerdictsToTheEntries() {
        Dictionary dictionary;
        WordList& list = dictionary.List(2);
        AddRandomWords(list, 9, 20000, 1);
        SpellScan scan(RussianSpelling(), dictionary);
        QSignalSpy progress(&scan, &SpellScan::Progress);
        QSignalSpy finished(&scan, &SpellScan::Finished);
        QVERIFY(!scan.Unknown(2, std::nullopt));
        QVERIFY(scan.Running());
        QCOMPARE(scan.Page(), 2);
        QVERIFY(!scan.Stale());
        list.Remove(0);  // entries move under the scan
        list.Insert(5, W(u"ГЕОГРАФИЯ;наука"));
        QVERIFY(scan.Stale());
        QVERIFY(finished.wait(20000));
        QVERIFY(!scan.Running());
        QVERIFY(progress.count() > 1);
        QCOMPARE(progress.last().at(0).toInt(), 100);
        const std::optional<std::vector<int>> unknown = scan.Unknown(2, std::nullopt);
        QVERIFY(unknown);  // judged: the one new word at once
        QCOMPARE(*unknown, UnknownByHand(list, 9));
        QVERIFY(std::find(unknown->begin(), unknown->end(), 5) == unknown->end());
    }

    // A page of several pieces is looked up on a few threads: every word not yet judged goes to
    // the scan once, and each entry gets its own word's verdict, among all rows or the rows given.
    void aBigPageIsLookedUpInPiecesAsAWhole() {
        Dictionary dictionary;
        WordList& list = dictionary.List(2);
        AddRandomWords(list, 9, 140000, 4);
        for (int row = 0; row < list.Count(); row += 7) {
            list.Replace(row, W(u"ГЕОГРАФИЯ;наука"));
        }
        SpellScan scan(RussianSpelling(), dictionary);
        QSignalSpy finished(&scan, &SpellScan::Finished);
        std::vector<int> third;
        for (int row = list.Count() - 1; row >= 0; row -= 3) {
            third.push_back(row);
        }
        QVERIFY(!scan.Unknown(2, third));
        QVERIFY(finished.wait(60000));
        QVERIFY(!scan.Unknown(2, std::nullopt));  // the other two thirds
        QVERIFY(finished.wait(60000));
        const std::vector<int> byHand = UnknownByHand(list, 9);
        QCOMPARE(scan.Unknown(2, std::nullopt), std::optional<std::vector<int>>(byHand));
        std::vector<int> expected;
        for (const int row : third) {
            if (std::binary_search(byHand.begin(), byHand.end(), row)) {
                expected.push_back(row);
            }
        }
        QCOMPARE(scan.Unknown(2, third), std::optional<std::vector<int>>(expected));
        QCOMPARE(finished.count(), 2);
    }

    void aStoppedScanEndsWithoutAWordAndKeepsWhatItJudged() {
        Dictionary dictionary;
        AddRandomWords(dictionary.List(0), 13, 200000, 2);
        SpellScan scan(RussianSpelling(), dictionary);
        QSignalSpy progress(&scan, &SpellScan::Progress);
        QSignalSpy finished(&scan, &SpellScan::Finished);
        QVERIFY(!scan.Unknown(0, std::nullopt));
        QTRY_VERIFY(progress.count() > 0 && progress.last().at(0).toInt() > 0);
        scan.Stop();
        QVERIFY(!scan.Running());
        QCOMPARE(RussianSpelling().RunningScan(), quint64{0});
        QTest::qWait(100);
        QCOMPARE(finished.count(), 0);
        // Another scan, of another page, replaces a running one.
        AddRandomWords(dictionary.List(1), 11, 5000, 3);
        QVERIFY(!scan.Unknown(0, std::nullopt));
        QVERIFY(!scan.Unknown(1, std::nullopt));
        QCOMPARE(scan.Page(), 1);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(*scan.Unknown(1, std::nullopt), UnknownByHand(dictionary.List(1), 11));
    }
};

QTEST_MAIN(SpellScanTest)
#include "SpellScanTest.moc"
