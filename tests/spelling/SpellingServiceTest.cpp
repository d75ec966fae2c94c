#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <string>
#include <vector>

#include "SpellingService.h"
#include "TestText.h"

namespace {

const std::vector<std::string> kSystem = {"/usr/share/hunspell"};

// `count` words of `length` letters, every third a real word.
std::string Words(std::size_t count, std::size_t length) {
    const std::vector<std::string> real = {W(u"КОТ"), W(u"ДОМ"), W(u"САД"), W(u"ЛЕС")};
    std::mt19937 random(3);
    std::string words;
    for (std::size_t i = 0; i < count; ++i) {
        if (length == 3 && i % 3 == 0) {
            words += real[i % real.size()];
        } else {
            for (std::size_t k = 0; k < length; ++k) {
                words.push_back(static_cast<char>(0xC0 + random() % 32));
            }
        }
    }
    return words;
}

}  // namespace

class SpellingServiceTest : public QObject {
    Q_OBJECT
private slots:
    void loadsOffTheWindowsThreadAndThenAnswersAtOnce();
    void suggestionsAnswerTheLatestWord();
    void aScanBringsEveryVerdictPieceByPiece();
    void aCancelledScanEndsAndTheNextOneRuns();
    void withoutADictionaryNothingIsOn();
};

void SpellingServiceTest::loadsOffTheWindowsThreadAndThenAnswersAtOnce() {
    SpellingService service(kSystem);
    QVERIFY(service.Available());
    QVERIFY(service.OffNote().isEmpty());
    QSignalSpy ready(&service, &SpellingService::Ready);
    // Loading takes a tenth of a second; the constructor did not wait for it.
    QVERIFY(!service.Now());
    QVERIFY(ready.wait(10000));
    QVERIFY(service.Now());
    QVERIFY(service.Now()->KnowsWord(W(u"ПРЕДПРИЯТИЕ")));
    QVERIFY(!service.Now()->KnowsWord(W(u"ПРЕДПРЕЯТИЕ")));
}

void SpellingServiceTest::suggestionsAnswerTheLatestWord() {
    SpellingService service(kSystem);
    QSignalSpy suggested(&service, &SpellingService::Suggested);
    std::vector<std::pair<std::string, std::vector<std::string>>> answers;
    connect(&service, &SpellingService::Suggested, this,
            [&](const std::string& word, const std::vector<std::string>& suggestions) {
                answers.emplace_back(word, suggestions);
            });
    // Asked one after the other before the service can answer: only the last is answered.
    service.RequestSuggestions(W(u"ПРЕДПРЕЯТИЕ"));
    service.RequestSuggestions(W(u"КАРАНДОШ"));
    service.RequestSuggestions(W(u"ПРЕДПРЕЯТИЕ"));
    QVERIFY(suggested.wait(10000));
    QTest::qWait(300);
    QCOMPARE(answers.size(), std::size_t{1});
    QCOMPARE(answers[0].first, W(u"ПРЕДПРЕЯТИЕ"));
    QVERIFY(!answers[0].second.empty());
    QCOMPARE(answers[0].second.front(), W(u"ПРЕДПРИЯТИЕ"));
}

void SpellingServiceTest::aScanBringsEveryVerdictPieceByPiece() {
    SpellingService service(kSystem);
    QSignalSpy ready(&service, &SpellingService::Ready);
    QVERIFY(ready.wait(10000));
    const std::size_t count = 6000;
    const std::string words = Words(count, 3);
    // Pieces may come out of order (two threads); each says where it belongs.
    std::string gotWords(words.size(), '-');
    std::string gotKnown(count, '\2');
    int pieces = 0;
    std::size_t lastDone = 0;
    connect(&service, &SpellingService::Checked, this,
            [&](quint64, std::size_t length, std::size_t first, const std::string& piece,
                const std::string& known, std::size_t done, std::size_t total) {
                QCOMPARE(length, std::size_t{3});
                QCOMPARE(total, count);
                QCOMPARE(known.size() * 3, piece.size());
                QVERIFY(done > lastDone);
                lastDone = done;
                gotWords.replace(first * 3, piece.size(), piece);
                gotKnown.replace(first, known.size(), known);
                ++pieces;
            });
    QSignalSpy ended(&service, &SpellingService::ScanEnded);
    const quint64 scan = service.StartScan(words, 3);
    QCOMPARE(service.RunningScan(), scan);
    QVERIFY(ended.wait(30000));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].value<quint64>(), scan);
    QCOMPARE(service.RunningScan(), quint64{0});
    QCOMPARE(gotWords, words);
    QVERIFY(pieces >= 1);
    int known = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string word = words.substr(i * 3, 3);
        QCOMPARE(gotKnown[i] == 1, service.Now()->KnowsWord(word));
        known += gotKnown[i];
    }
    QVERIFY(known >= static_cast<int>(count / 3));
}

void SpellingServiceTest::aCancelledScanEndsAndTheNextOneRuns() {
    SpellingService service(kSystem);
    QSignalSpy ready(&service, &SpellingService::Ready);
    QVERIFY(ready.wait(10000));
    QSignalSpy ended(&service, &SpellingService::ScanEnded);
    QSignalSpy checked(&service, &SpellingService::Checked);
    // Long enough (seconds) that it is still running when cancelled.
    const quint64 first = service.StartScan(Words(400000, 13), 13);
    QTRY_VERIFY_WITH_TIMEOUT(checked.size() > 0, 10000);
    service.CancelScan();
    QCOMPARE(service.RunningScan(), quint64{0});
    const quint64 second = service.StartScan(Words(50, 3), 3);
    QVERIFY(second != first);
    QTRY_VERIFY_WITH_TIMEOUT(ended.size() > 0, 10000);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].value<quint64>(), second);
    // The first scan stopped: no piece of it comes after the second one ended.
    checked.clear();
    QTest::qWait(100);
    QCOMPARE(checked.size(), 0);
}

void SpellingServiceTest::withoutADictionaryNothingIsOn() {
    QTemporaryDir empty;
    SpellingService service({empty.path().toStdString()});
    QVERIFY(!service.Available());
    QCOMPARE(service.OffNote(),
             QStringLiteral("Проверка правописания выключена: нет словаря русского языка (ru_RU)"));
    QSignalSpy ended(&service, &SpellingService::ScanEnded);
    const quint64 scan = service.StartScan(W(u"КОТ"), 3);
    QVERIFY(ended.wait(1000));
    QCOMPARE(ended[0][0].value<quint64>(), scan);
    QSignalSpy suggested(&service, &SpellingService::Suggested);
    service.RequestSuggestions(W(u"КИТ"));
    QVERIFY(!suggested.wait(200));
    QVERIFY(!service.Now());
    // A dictionary in an encoding that can't be converted is none either, and said so.
    const SpellingService unsupported({TVG_SPELLING_FIXTURES "/unknown-encoding"});
    QVERIFY(!unsupported.Available());
    QCOMPARE(unsupported.OffNote(),
             QStringLiteral("Проверка правописания выключена: кодировка словаря русского языка "
                            "не поддерживается"));
}

QTEST_GUILESS_MAIN(SpellingServiceTest)
#include "SpellingServiceTest.moc"
