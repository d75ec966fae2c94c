#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SpellingService.h"
#include "TestText.h"

namespace {

const std::vector<std::string> kSystem = {"/usr/share/hunspell"};

// `count` words of `length` letters, every third a real word.
std::string Words(std::size_t count, std::size_t length, unsigned seed = 3) {
    const std::vector<std::string> real = {W(u"КОТ"), W(u"ДОМ"), W(u"САД"), W(u"ЛЕС")};
    std::mt19937 random(seed);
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
    void scansStartCancelAndRestartWhilePiecesArrive();
    void destroyedDuringAScanItWaitsForNothingAndSaysNothing_data();
    void destroyedDuringAScanItWaitsForNothingAndSaysNothing();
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

// What a window sees of scans started, cancelled and replaced one after the other while their
// pieces come in: each piece holds the words of the scan it names, at the place it names; a
// scan that ends has brought each of its words once, and nothing of it comes after its end;
// no scan ends twice.
void SpellingServiceTest::scansStartCancelAndRestartWhilePiecesArrive() {
    SpellingService service(kSystem);
    QSignalSpy ready(&service, &SpellingService::Ready);
    QVERIFY(ready.wait(10000));
    struct Seen {
        std::string words;
        std::size_t length = 0;
        std::string judged;  // a byte a word: how often a piece brought it
        std::string known;
        bool ended = false;
    };
    std::map<quint64, Seen> scans;
    std::string problem;  // the first thing that went wrong
    const auto fail = [&](const std::string& what, quint64 scan) {
        if (problem.empty()) {
            problem = what + " (scan " + std::to_string(scan) + ")";
        }
    };
    connect(&service, &SpellingService::Checked, this,
            [&](quint64 scan, std::size_t length, std::size_t first, const std::string& words,
                const std::string& known, std::size_t, std::size_t total) {
                const auto it = scans.find(scan);
                if (it == scans.end()) {
                    return fail("a piece of a scan never started", scan);
                }
                Seen& seen = it->second;
                if (seen.ended) {
                    return fail("a piece after the scan's end", scan);
                }
                if (length != seen.length || total != seen.judged.size() || known.empty() ||
                    words.size() != known.size() * length ||
                    first + known.size() > seen.judged.size() ||
                    seen.words.compare(first * length, words.size(), words) != 0) {
                    return fail("a piece that is not the scan's", scan);
                }
                for (std::size_t i = 0; i < known.size(); ++i) {
                    ++seen.judged[first + i];
                    seen.known[first + i] = known[i];
                }
            });
    connect(&service, &SpellingService::ScanEnded, this, [&](quint64 scan) {
        const auto it = scans.find(scan);
        if (it == scans.end() || it->second.ended) {
            return fail("a scan that ended twice, or never started", scan);
        }
        it->second.ended = true;
        if (it->second.judged.find_first_not_of('\1') != std::string::npos) {
            fail("a scan that ended without each word judged once", scan);
        }
    });
    const auto start = [&](std::size_t count, std::size_t length, unsigned seed) {
        std::string words = Words(count, length, seed);
        const quint64 scan = service.StartScan(words, length);
        scans[scan] = {std::move(words), length, std::string(count, '\0'),
                       std::string(count, '\2')};
        return scan;
    };
    std::mt19937 random(11);
    const std::size_t counts[] = {0, 1, 40, 700, 5000};
    for (unsigned round = 0; round < 40; ++round) {
        const quint64 scan = start(counts[random() % 5], round % 2 == 0 ? 3 : 13, round);
        QCOMPARE(service.RunningScan(), scan);
        const auto pause = std::chrono::milliseconds(random() % 5);
        if (random() % 2 == 0) {
            QTest::qWait(static_cast<int>(pause.count()));  // a few pieces come meanwhile
        } else {
            std::this_thread::sleep_for(pause);  // the window is busy: they wait
        }
        if (random() % 3 == 0) {
            service.CancelScan();
            QCOMPARE(service.RunningScan(), quint64{0});
        }
    }
    // The last one runs to its end, with each verdict the dictionary's.
    const quint64 last = start(3000, 3, 99);
    QTRY_VERIFY_WITH_TIMEOUT(scans[last].ended, 20000);
    QCOMPARE(service.RunningScan(), quint64{0});
    QTest::qWait(100);  // nothing of any scan comes after
    QVERIFY2(problem.empty(), problem.c_str());
    int ended = 0;
    for (const auto& [scan, seen] : scans) {
        ended += seen.ended ? 1 : 0;
    }
    QVERIFY(ended >= 2);  // the last, and at least the empty scans
    const Seen& seen = scans[last];
    for (std::size_t i = 0; i < seen.known.size(); ++i) {
        QCOMPARE(seen.known[i] == 1, service.Now()->KnowsWord(seen.words.substr(i * 3, 3)));
    }
}

void SpellingServiceTest::destroyedDuringAScanItWaitsForNothingAndSaysNothing_data() {
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("pieces");  // pieces come before it is destroyed
    QTest::newRow("while its dictionaries load") << false << 0;
    QTest::newRow("while pieces and suggestions are on their way") << true << 3;
}

// The threads are left to end on their own: nothing of theirs reaches the window once the
// service is gone, nor breaks the service that follows.
void SpellingServiceTest::destroyedDuringAScanItWaitsForNothingAndSaysNothing() {
    QFETCH(bool, loaded);
    QFETCH(int, pieces);
    auto service = std::make_unique<SpellingService>(kSystem);
    QSignalSpy checked(service.get(), &SpellingService::Checked);
    bool gone = false;
    int heardAfter = 0;
    const auto hear = [&] { heardAfter += gone ? 1 : 0; };
    connect(service.get(), &SpellingService::Ready, this, hear);
    connect(service.get(), &SpellingService::Checked, this, hear);
    connect(service.get(), &SpellingService::ScanEnded, this, hear);
    connect(service.get(), &SpellingService::Suggested, this, hear);
    if (loaded) {
        QTRY_VERIFY_WITH_TIMEOUT(service->Now(), 10000);
    } else {
        QTest::qWait(120);  // the window's dictionary has begun to load
    }
    // The scan's threads load theirs now.
    service->StartScan(Words(200000, 13), 13);
    service->RequestSuggestions(W(u"ПРЕДПРЕЯТИЕ"));
    QTRY_VERIFY_WITH_TIMEOUT(checked.size() >= pieces, 10000);
    gone = true;
    service.reset();
    QTest::qWait(300);
    QCOMPARE(heardAfter, 0);

    SpellingService next(kSystem);
    QSignalSpy ended(&next, &SpellingService::ScanEnded);
    QSignalSpy nextChecked(&next, &SpellingService::Checked);
    const quint64 scan = next.StartScan(Words(50, 3), 3);
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended[0][0].value<quint64>(), scan);
    QCOMPARE(nextChecked.last()[5].value<std::size_t>(), std::size_t{50});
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
