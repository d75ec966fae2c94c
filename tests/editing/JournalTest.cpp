/*
 * Checks the journal's byte format, its reader and its recovery, on bytes built in memory and on
 * files left by real processes. Steps and bases come from NumberedStep and HelperBase, which the
 * helper program uses too, so a test knows exactly what another process should have written.
 * Format tests cut, damage or forge the output of JournalBytes and hand it to ReadJournal; file
 * tests run a JournalWriter in a fresh folder and read its file back. Crash tests Spawn the
 * helper, take the journal's path from its pipe with ReadLine, Kill it, and then claim or read
 * what it left. ReadToEnd comes after Kill, because the pipe ends when the helper's side is
 * closed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FileFingerprint.h"
#include "Journal.h"
#include "JournalSteps.h"

namespace {

using Kind = JournalStep::Kind;

// A file that can't be opened gives an empty string, the same as an empty file, so a test that
// expects contents fails on the comparison or on ReadJournal and not here.
std::string ReadFile(const QByteArray& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. A failed write isn't reported; it shows up in the checks that
// follow.
void WriteFile(const QByteArray& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// The mask keeps the permission bits and drops the file type. A failed stat gives 0xFFFF, which no
// masked mode can equal, since 07777 is 0x0FFF.
unsigned ModeOf(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 ? info.st_mode & 07777 : 0xFFFFu;
}

// Lowest byte first whatever the machine's own order, so forged lengths and versions match the
// file format: 10 becomes 0A 00 00 00.
std::string Le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    return bytes;
}

// Builds a step with no check of its values, so that the refusal tests can make steps the journal
// must not take.
JournalStep Step(Kind kind, PageIndex page, std::int64_t row, std::string before,
                 std::string after) {
    JournalStep step;
    step.kind = kind;
    step.page = page;
    step.row = row;
    step.before = std::move(before);
    step.after = std::move(after);
    return step;
}

// Bytes of a journal holding `base` and `steps`, as the writer writes them.
std::string JournalBytes(const JournalBase& base, const std::vector<JournalStep>& steps) {
    // value() throws if the base or a step is refused, so a wrong input here ends the test and
    // doesn't quietly give shorter bytes.
    std::string bytes = JournalHeaderBytes(base).value();
    for (const JournalStep& step : steps) {
        bytes += JournalStepBytes(step).value();
    }
    return bytes;
}

// The steps NumberedStep(0) to NumberedStep(count - 1), without the 4 MiB entries. FirstSteps(2)
// is a prefix of FirstSteps(5), and the tests use that to find where a record begins and ends.
std::vector<JournalStep> FirstSteps(std::int64_t count) {
    std::vector<JournalStep> steps;
    for (std::int64_t i = 0; i < count; ++i) {
        steps.push_back(NumberedStep(i));
    }
    return steps;
}

// The temporary folder exists but neither "state" nor "tvgedit" inside it does, so the first Start
// in a test has to make two levels. Each test gets its own folder, deleted with the fixture, so no
// journal is seen by another test.
class JournalFolderTest : public ::testing::Test {
protected:
    QByteArray Folder() const { return QFile::encodeName(dir_.path()) + "/state/tvgedit"; }
    QTemporaryDir dir_;
};

// --- The checks and the hash ---

TEST(JournalChecksTest, Crc32cAndXxh64GiveTheirPublishedValues) {
    EXPECT_EQ(Crc32c("123456789"), 0xE3069283u);
    EXPECT_EQ(Crc32c(""), 0u);
    std::string bytes;
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 256; ++c) {
            bytes.push_back(static_cast<char>(c));
        }
    }
    // Brings the input to 771 bytes, that is 24 blocks of 32 and 3 over, so the hash goes through
    // its block loop and its byte-by-byte tail.
    bytes += "xyz";
    // From the xxHash library itself.
    const std::vector<std::pair<std::string, std::uint64_t>> known = {
        {"", 0xEF46DB3751D8E999ULL},
        {"a", 0xD24EC4F1A98C6E5BULL},
        {"abc", 0x44BC2CF5AD770999ULL},
        {bytes.substr(0, 31), 0xC346D2B59B4D8EE1ULL},
        {bytes.substr(0, 32), 0xCBF59C5116FF32B4ULL},
        {bytes.substr(0, 36), 0xDDE0EF85E3AEF05CULL},
        {"0123456789abcdef0123456789abcdef", 0x642A94958E71E6C5ULL},
        {bytes, 0xE921A1B45BD779F8ULL},
    };
    // XXH64 works in blocks of 32 bytes, so the lengths sit around that: 31 has no whole block, 32
    // has one and no tail, 36 has one and a four-byte tail.
    for (const auto& [input, hash] : known) {
        EXPECT_EQ(HashBytes(input), hash) << input.size() << " bytes";
    }
}

// The journal's hash may be fed a file piece by piece, so bytes held over between Add calls must
// give the same value as one call. The length, 200003, leaves 3 bytes after the last block of 32.
TEST(JournalChecksTest, TheHashOfPiecesIsTheHashOfTheWhole) {
    std::string bytes(200003, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats every 251 bytes, which doesn't line up with the 32-byte blocks, so a
        // block skipped or taken twice changes the hash.
        bytes[i] = static_cast<char>((i * 7 + 3) % 251);
    }
    constexpr std::uint64_t kXxh64 = 0xD7AF697E33CEF74AULL;
    ASSERT_EQ(HashBytes(bytes), kXxh64);
    // Pieces below, at and above the block size. With 31 and 33 the place where a piece ends
    // shifts within the block at each call, and 65536 spans many blocks at once.
    for (const std::size_t piece : {1, 3, 7, 31, 32, 33, 100, 65536}) {
        ByteHash hash;
        for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
            // substr stops at the end of the bytes, so the last piece may be short: with 65536 it
            // starts at 196608 and has 3395 bytes.
            hash.Add(std::string_view(bytes).substr(pos, piece));
        }
        EXPECT_EQ(hash.Value(), kXxh64) << "pieces of " << piece;
    }
}

// --- Round trips ---

struct RoundTripCase {
    const char* name;
    JournalStep step;
};

// WithParamInterface is added to the folder fixture, as TestWithParam would bring in a second
// ::testing::Test base.
class JournalRoundTripTest : public JournalFolderTest,
                             public ::testing::WithParamInterface<RoundTripCase> {};

// Writes the step through a real writer and expects the reader to give back an equal one, with no
// fault.
TEST_P(JournalRoundTripTest, AStepWrittenReadsBackTheSame) {
    JournalWriter writer(Folder());
    ASSERT_TRUE(writer.Start(HelperBase()));
    const JournalStep& step = GetParam().step;
    ASSERT_TRUE(writer.Append(step));
    // A second step follows so that a wrong record length in the first can't pass unseen: the
    // reader would then look for the next record in the wrong place.
    ASSERT_TRUE(writer.Append(NumberedStep(1)));
    // Starts non-empty to show that ReadJournal clears the text when there is nothing to report.
    QString problem = QStringLiteral("unset");
    const std::optional<JournalContents> contents = ReadJournal(ReadFile(writer.Path()), &problem);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->base, HelperBase());
    EXPECT_EQ(contents->steps, (std::vector<JournalStep>{step, NumberedStep(1)}));
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(contents->fault, JournalFault::None);
}

// A three-byte word, a semicolon and the 128 bytes from 0x80 to 0xFF, 132 in all. The counter is
// an int because a char could not step past 0xFF and end the loop.
std::string HighBytes() {
    std::string bytes = "\xC0\xC1\xC2;";
    for (int c = 0x80; c <= 0xFF; ++c) {
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

// The journal keeps entries as plain bytes: three-letter words go on several pages, and the last
// case holds a zero byte, a line break and 0x1A. That case gives its length, 6, because a string
// made from the literal alone would stop at the zero. INT_MAX is the highest row accepted; the
// refused cases start one above it.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, JournalRoundTripTest,
    ::testing::Values(
        RoundTripCase{"Add", Step(Kind::Add, 0, 0, "", "\xC0\xC1\xC2;\xEF\xF0\xE8")},
        RoundTripCase{"AddWithEmptyHint", Step(Kind::Add, 5, 41, "", "\xC0\xC1\xC2;")},
        RoundTripCase{"Change", Step(Kind::Change, 2, 7, "\xC0\xC1\xC2;a", "\xC0\xC1\xC3;b")},
        RoundTripCase{"Delete", Step(Kind::Delete, 4, 123456, "\xDF\xDF\xDF;", "")},
        RoundTripCase{"Undo", Step(Kind::Undo, 0, 0, "", "")},
        RoundTripCase{"Redo", Step(Kind::Redo, 0, 0, "", "")},
        RoundTripCase{"TheLastRow", Step(Kind::Delete, 3, INT_MAX, "x;", "")},
        RoundTripCase{"Bytes80ToFF", Step(Kind::Change, 1, 3, HighBytes(), HighBytes() + "!")},
        RoundTripCase{"LongEntries", Step(Kind::Change, 0, 99, std::string(300000, '\xE0'),
                                          std::string(700001, '\xFF'))},
        RoundTripCase{"BytesNoEntryHas",
                      Step(Kind::Add, 1, 1, "", std::string("a\0\r\n\x1A;", 6))}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// One writer is started three times, so each base must also replace the one before it along with
// its step.
TEST_F(JournalFolderTest, BasesReadBackTheSame) {
    JournalBase file = HelperBase();
    // Negative times, a hash of all ones and path bytes that aren't UTF-8 must come through
    // unchanged, so none of them can serve as a mark for "no value".
    file.mtimeNs = -1;  // before 1970
    file.hash = ~std::uint64_t{0};
    file.path = QByteArray("/tmp/a b;c\xFF\x80/\xD1\xEB\xEE\xE2\xE0.tvg");
    JournalBase longPath = HelperBase();
    // The slash and limit - 1 letters make a path of exactly the limit, the longest one a journal
    // takes. One byte more is refused in a later test.
    longPath.path = '/' + QByteArray(static_cast<qsizetype>(kMaxJournalPathBytes) - 1, 'p');
    JournalWriter writer(Folder());
    for (const JournalBase& base : {JournalBase{}, file, longPath}) {
        ASSERT_TRUE(writer.Start(base));
        ASSERT_TRUE(writer.Append(NumberedStep(2)));
        const std::optional<JournalContents> contents = ReadJournal(ReadFile(writer.Path()));
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->base, base);
        EXPECT_EQ(contents->steps, std::vector<JournalStep>{NumberedStep(2)});
    }
}

// What a journal can't hold is refused, and nothing of it is written.
struct RefusedCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the list capture nothing.
    JournalStep (*step)();  // made when the test runs: one of them is big
};

class JournalRefusedStepTest : public JournalFolderTest,
                               public ::testing::WithParamInterface<RefusedCase> {};

// A refusal must leave no trace in the file and must not stop the writer. The good step before
// shows nothing is lost, and the good one after shows that appending still works and lands where a
// reader finds it.
TEST_P(JournalRefusedStepTest, IsRefusedAndTheJournalStaysWhole) {
    JournalWriter writer(Folder());
    ASSERT_TRUE(writer.Start(HelperBase()));
    ASSERT_TRUE(writer.Append(NumberedStep(0)));
    const JournalStep step = GetParam().step();
    // The encoder itself refuses the step, so the writer has no bytes to write and reports EINVAL,
    // not a disk error.
    EXPECT_FALSE(JournalStepBytes(step));
    EXPECT_FALSE(writer.Append(step));
    EXPECT_EQ(writer.Error(), EINVAL);
    ASSERT_TRUE(writer.Append(NumberedStep(1)));
    QString problem;
    const std::optional<JournalContents> contents = ReadJournal(ReadFile(writer.Path()), &problem);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->steps, FirstSteps(2));
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
}

// Most values lie one past an edge: pages run from 0 to 5, kinds from 0 to 9, rows from 0 to
// INT_MAX. The row is widened to 64 bits before 1 is added, since INT_MAX + 1 overflows an int.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, JournalRefusedStepTest,
    ::testing::Values(
        RefusedCase{"PageBelow0", [] { return Step(Kind::Add, -1, 0, "", "a;"); }},
        RefusedCase{"Page6", [] { return Step(Kind::Add, 6, 0, "", "a;"); }},
        RefusedCase{"RowBelow0", [] { return Step(Kind::Delete, 0, -1, "a;", ""); }},
        RefusedCase{"RowPastIntMax",
                    [] { return Step(Kind::Delete, 0, std::int64_t{INT_MAX} + 1, "a;", ""); }},
        RefusedCase{"UnknownKind", [] { return Step(static_cast<Kind>(10), 0, 0, "", ""); }},
        RefusedCase{"UndoWithAnEntry", [] { return Step(Kind::UndoLast, 0, 0, "a;", ""); }},
        RefusedCase{
            "EntryPastItsLimit",
            [] { return Step(Kind::Add, 0, 0, "", std::string(kMaxJournalEntryBytes + 1, 'a')); }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Without a successful Start there is no file to append to, so Append fails with EBADF. A Start
// refused for its base leaves the writer in that same state, which the last Append checks.
TEST_F(JournalFolderTest, NoStepBeforeAStartAndNoBaseOfAPathPastItsLimit) {
    JournalWriter writer(Folder());
    EXPECT_FALSE(writer.Append(NumberedStep(0)));
    EXPECT_EQ(writer.Error(), EBADF);
    JournalBase base = HelperBase();
    base.path = QByteArray(static_cast<qsizetype>(kMaxJournalPathBytes) + 1, 'p');
    EXPECT_FALSE(writer.Start(base));
    EXPECT_EQ(writer.Error(), EINVAL);
    EXPECT_FALSE(writer.Append(NumberedStep(0)));
}

// --- Reading what a crash or a fault left ---

TEST(JournalReadTest, CutAtEveryByteOfTheLastRecordKeepsTheWholeOnes) {
    // Three known steps and a longer fourth one, whose record is the one cut.
    std::vector<JournalStep> steps = FirstSteps(3);
    steps.push_back(Step(Kind::Change, 2, 5, "\xC0\xC1\xC2;old", "\xC0\xC1\xC2;" + HighBytes()));
    const std::string whole = JournalBytes(HelperBase(), steps);
    // The offset where the fourth record begins, found by building the same journal without it.
    const std::size_t last = JournalBytes(HelperBase(), FirstSteps(3)).size();
    for (std::size_t cut = last; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        QString problem;
        // Starts as a wrong value, so that None below must have been set by the reader.
        JournalFault fault = JournalFault::Empty;
        const std::optional<JournalContents> contents =
            ReadJournal(std::string_view(whole).substr(0, cut), &problem, &fault);
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->base, HelperBase());
        // The two ends of the range are whole journals: cut at `last` nothing of the fourth record
        // is there, and at the full size all of it is. Neither may be reported as a fault.
        if (cut == last || cut == whole.size()) {
            EXPECT_EQ(contents->steps.size(), cut == last ? 3u : 4u);
            EXPECT_EQ(fault, JournalFault::None);
            EXPECT_TRUE(problem.isEmpty());
            continue;
        }
        EXPECT_EQ(contents->steps, FirstSteps(3));
        EXPECT_EQ(fault, JournalFault::LastRecordCut);
        EXPECT_EQ(problem, QStringLiteral("последняя запись оборвана"));
        // wholeBytes marks the end of the last whole record, not the end of the file, so the bytes
        // of the cut record aren't counted.
        EXPECT_EQ(contents->wholeBytes, static_cast<std::int64_t>(last));
    }
}

TEST(JournalReadTest, AJournalCutInsideItsHeaderIsNotRead) {
    const std::string whole = JournalHeaderBytes(HelperBase()).value();
    // Starts at 1 because zero bytes are a different fault, Empty. A few bytes of the opening mark
    // already count as a cut header, not as some other kind of file.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        QString problem;
        JournalFault fault = JournalFault::None;
        EXPECT_FALSE(ReadJournal(std::string_view(whole).substr(0, cut), &problem, &fault));
        EXPECT_EQ(fault, JournalFault::HeaderCut) << cut;
        EXPECT_EQ(problem, QStringLiteral("заголовок журнала оборван")) << cut;
    }
}

// Flips bits in each byte of the third of five records, its length and checks included. The reader
// can't tell where the next record would begin, so the two good records after the damage are left
// out as well.
TEST(JournalReadTest, AByteFlippedInAMiddleRecordLeavesOutItAndAllAfterIt) {
    const std::string whole = JournalBytes(HelperBase(), FirstSteps(5));
    const std::size_t from = JournalBytes(HelperBase(), FirstSteps(2)).size();
    const std::size_t to = JournalBytes(HelperBase(), FirstSteps(3)).size();
    // The range named runs from the start of the damaged record to the last byte of the file, both
    // counted from 0, hence size - 1.
    const QString expected =
        QStringLiteral("повреждены байты с %1 по %2").arg(from).arg(whole.size() - 1);
    for (std::size_t at = from; at < to; ++at) {
        // The lowest bit, the highest bit and all eight. A flipped length could claim more bytes
        // than the file has, yet it must be reported as Damaged and not as a cut record, which the
        // length's own check makes possible.
        for (const int flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << flip);
            std::string damaged = whole;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            QString problem;
            const std::optional<JournalContents> contents = ReadJournal(damaged, &problem);
            ASSERT_TRUE(contents);
            EXPECT_EQ(contents->steps, FirstSteps(2));
            EXPECT_EQ(contents->fault, JournalFault::Damaged);
            EXPECT_EQ(problem, expected);
        }
    }
}

TEST(JournalReadTest, AByteFlippedInTheHeaderLeavesNothingRead) {
    const std::string whole = JournalBytes(HelperBase(), FirstSteps(2));
    const std::size_t header = JournalHeaderBytes(HelperBase())->size();
    for (std::size_t at = 0; at < header; ++at) {
        std::string damaged = whole;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        JournalFault fault = JournalFault::None;
        EXPECT_FALSE(ReadJournal(damaged, nullptr, &fault)) << at;
        // The header's first 8 bytes are the mark of a journal and the next 4 its version; the
        // rest is covered by a check. A changed version is named as such and not as damage, so a
        // journal of another format gets the fitting message.
        EXPECT_EQ(fault, at < 8    ? JournalFault::NotAJournal
                         : at < 12 ? JournalFault::OtherVersion
                                   : JournalFault::HeaderDamaged)
            << at;
    }
}

// `problem` is compared in full, so changing a message's wording in the reader means changing it
// here.
struct UnreadableCase {
    const char* name;
    std::string bytes;
    JournalFault fault;
    QString problem;
};

class JournalUnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(JournalUnreadableTest, IsNamedAndNotRead) {
    QString problem;
    JournalFault fault = JournalFault::None;
    EXPECT_FALSE(ReadJournal(GetParam().bytes, &problem, &fault));
    EXPECT_EQ(fault, GetParam().fault);
    EXPECT_EQ(problem, GetParam().problem);
}

// Overwrites the four version bytes at offset 8 and leaves the rest as it was, so the version is
// the sole reason to refuse the journal.
std::string OtherVersion(std::uint32_t version) {
    std::string bytes = JournalBytes(HelperBase(), FirstSteps(2));
    return bytes.replace(8, 4, Le32(version));
}

// An empty file and one that holds just the opening mark get different faults, and a dictionary
// opened by mistake is told apart from a damaged journal.
INSTANTIATE_TEST_SUITE_P(
    Files, JournalUnreadableTest,
    ::testing::Values(
        UnreadableCase{"Empty", "", JournalFault::Empty, QStringLiteral("журнал пуст")},
        UnreadableCase{"Version1", OtherVersion(1), JournalFault::OtherVersion,
                       QStringLiteral("журнал другой версии (1)")},
        UnreadableCase{"Version0", OtherVersion(0), JournalFault::OtherVersion,
                       QStringLiteral("журнал другой версии (0)")},
        UnreadableCase{"Dictionary", "OK\r\n\xC0\xC1\xC2,hint\r\n", JournalFault::NotAJournal,
                       QStringLiteral("это не журнал tvgedit")},
        UnreadableCase{"MagicOnly", "TVGJOURN", JournalFault::HeaderCut,
                       QStringLiteral("заголовок журнала оборван")}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

// Records whose framing is right but whose lengths lie: whatever they claim, the reader keeps
// the steps before them and reads nothing past the bytes it has.
struct HostileCase {
    const char* name;
    std::string tail;  // after the header and two good steps
    JournalFault fault;
};

class JournalHostileTest : public ::testing::TestWithParam<HostileCase> {};

// Whatever follows the two good steps, they are kept, and wholeBytes ends where the forged tail
// begins.
TEST_P(JournalHostileTest, KeepsTheStepsBefore) {
    const std::string good = JournalBytes(HelperBase(), FirstSteps(2));
    QString problem;
    const std::optional<JournalContents> contents = ReadJournal(good + GetParam().tail, &problem);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->steps, FirstSteps(2));
    EXPECT_EQ(contents->fault, GetParam().fault);
    EXPECT_EQ(contents->wholeBytes, static_cast<std::int64_t>(good.size()));
    EXPECT_FALSE(problem.isEmpty());
}

// A record head claiming `length` bytes, with a right check of the length.
std::string Head(std::uint32_t length) {
    // Eight bytes, the length and the CRC-32C of its four bytes. With the check right, the reader
    // has to judge the length itself.
    return Le32(length) + Le32(Crc32c(Le32(length)));
}

// The framing and its checks are right, so what is refused must be the payload's contents.
std::string Framed(const std::string& payload) {
    return JournalRecordBytes(payload);
}

// A step's payload: kind, page, a four-byte row, then the entries with lengths as given.
std::string StepPayload(int kind, int page, std::uint32_t row, std::uint32_t beforeLength,
                        const std::string& before, std::uint32_t afterLength,
                        const std::string& after) {
    // The braces make a string of the two characters, kind and page. The lengths are written as
    // passed and not taken from the strings, so they can disagree. StepPayload(0, 0, 0, 0, "", 2,
    // "a;") is well formed: 14 bytes of fields and 2 of entry.
    return std::string{static_cast<char>(kind), static_cast<char>(page)} + Le32(row) +
           Le32(beforeLength) + before + Le32(afterLength) + after;
}

// A length that could be true but runs past the file counts as a cut record; one that can't be
// true counts as damage, even though it runs past the file too. An entry must fill its record
// exactly: for the two bytes "a;" a length of 3 and a length of 1 are both refused. Five bytes
// can't hold the eight-byte head, so they count as cut.
INSTANTIATE_TEST_SUITE_P(
    Lengths, JournalHostileTest,
    ::testing::Values(
        HostileCase{"RecordOf4GiB", Head(0xFFFFFFFF) + std::string(64, 'x'), JournalFault::Damaged},
        HostileCase{"RecordOneBytePastTheEnd", Head(53) + std::string(56, 'x'),
                    JournalFault::LastRecordCut},
        HostileCase{"LengthWithoutItsCheck", Le32(10) + Le32(0) + std::string(14, 'x'),
                    JournalFault::Damaged},
        HostileCase{"EntryOf4GiB", Framed(StepPayload(0, 0, 0, 0, "", 0xFFFFFFFF, "a;")),
                    JournalFault::Damaged},
        HostileCase{"EntryPastItsRecord", Framed(StepPayload(0, 0, 0, 0, "", 3, "a;")),
                    JournalFault::Damaged},
        HostileCase{"EntryShortOfItsRecord", Framed(StepPayload(0, 0, 0, 0, "", 1, "a;")),
                    JournalFault::Damaged},
        HostileCase{
            "EntryPastTheLimit",
            Framed(StepPayload(0, 0, 0, 0, "",
                               static_cast<std::uint32_t>(kMaxJournalEntryBytes + 1), "a;")),
            JournalFault::Damaged},
        HostileCase{"UnknownKind", Framed(StepPayload(10, 0, 0, 0, "", 2, "a;")),
                    JournalFault::Damaged},
        HostileCase{"Page6", Framed(StepPayload(0, 6, 0, 0, "", 2, "a;")), JournalFault::Damaged},
        HostileCase{"RowPastIntMax", Framed(StepPayload(0, 0, 0x80000000u, 0, "", 2, "a;")),
                    JournalFault::Damaged},
        HostileCase{"EmptyPayload", Framed(""), JournalFault::Damaged},
        HostileCase{"AFewBytes", std::string(5, '\0'), JournalFault::LastRecordCut}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// The header's record has right checks here, and still the reader must refuse contents that don't
// add up.
TEST(JournalReadTest, BasesThatLieAreNotRead) {
    const auto header = [](const std::string& payload) {
        return "TVGJOURN" + Le32(kJournalVersion) + JournalRecordBytes(payload);
    };
    // 24 zero bytes stand for the base's three 8-byte numbers, between the flag byte and the
    // path's length.
    const std::string numbers(24, '\0');
    // The first of the three numbers is the size; its eight 0xFF bytes read as -1.
    const std::string negative =
        std::string(1, '\0') + std::string(8, '\xFF') + std::string(16, '\0') + Le32(0);
    // "/a.tvg" is 6 bytes with a length of 5, so one is left over. The last case claims a record
    // of nearly 2 GiB with a right length check, and it must be reported as damage, not as a cut
    // header.
    for (const std::string& bytes :
         {header(std::string(1, '\2') + numbers + Le32(0)),             // an unknown flag
          header(std::string(1, '\0') + numbers + Le32(5) + "/a.tvg"),  // a path past its length
          header(std::string(1, '\0') + numbers + Le32(0xFFFFFFFF) + "/a"),
          header(std::string(1, '\0') + numbers),  // no path's length
          header(negative),                        // a size below 0
          "TVGJOURN" + Le32(kJournalVersion) + Head(0x7FFFFFFF) + std::string(100, 'x')}) {
        JournalFault fault = JournalFault::None;
        EXPECT_FALSE(ReadJournal(bytes, nullptr, &fault));
        EXPECT_EQ(fault, JournalFault::HeaderDamaged);
    }
}

// --- The file ---

TEST_F(JournalFolderTest, TheFolderIsMade0700AndTheFile0600) {
    // Under 022 a folder or file made with the usual modes would be 0755 or 0644, so 0700 and 0600
    // must come from the writer itself. The mask belongs to the whole process, so it is put back
    // before the first ASSERT, which may return early.
    const mode_t old = ::umask(022);
    JournalWriter writer(Folder());
    const bool started = writer.Start(HelperBase());
    ::umask(old);
    ASSERT_TRUE(started) << std::strerror(writer.Error());
    EXPECT_EQ(ModeOf(Folder()), 0700u);
    EXPECT_EQ(ModeOf(QFile::encodeName(dir_.path()) + "/state"), 0700u);
    EXPECT_EQ(ModeOf(writer.Path()), 0600u);
    EXPECT_TRUE(writer.Path().startsWith(Folder() + "/journal-")) << writer.Path().toStdString();
    EXPECT_EQ(ReadFile(writer.Path()), JournalHeaderBytes(HelperBase()).value());
}

// A second Start drops the old steps but keeps the file's name, so one writer leaves at most one
// journal behind. Remove also forgets the path, and the writer then takes no steps until another
// Start.
TEST_F(JournalFolderTest, StartEmptiesTheSameFileAndRemoveDeletesIt) {
    JournalWriter writer(Folder());
    ASSERT_TRUE(writer.Start(HelperBase()));
    const QByteArray path = writer.Path();
    ASSERT_TRUE(writer.Append(NumberedStep(0)));
    ASSERT_TRUE(writer.Start(JournalBase{}));
    EXPECT_EQ(writer.Path(), path);
    EXPECT_EQ(ReadFile(path), JournalHeaderBytes(JournalBase{}).value());
    writer.Remove();
    EXPECT_TRUE(writer.Path().isEmpty());
    EXPECT_EQ(::access(path.constData(), F_OK), -1);
    EXPECT_FALSE(writer.Append(NumberedStep(0)));
}

// The writer may still have the deleted file open. If Start merely emptied that one, the steps
// would go to a file without a name, and the read by path below would find nothing.
TEST_F(JournalFolderTest, AFileDeletedBehindTheWritersBackIsMadeAnew) {
    JournalWriter writer(Folder());
    ASSERT_TRUE(writer.Start(HelperBase()));
    ASSERT_EQ(::unlink(writer.Path().constData()), 0);
    ASSERT_TRUE(writer.Start(HelperBase()));
    ASSERT_TRUE(writer.Append(NumberedStep(0)));
    EXPECT_EQ(ReadFile(writer.Path()), JournalBytes(HelperBase(), FirstSteps(1)));
}

// Deleting is left to Remove alone. The orphan tests rely on this to leave journals behind without
// killing a process.
TEST_F(JournalFolderTest, TheDestructorLeavesTheFile) {
    QByteArray path;
    {
        JournalWriter writer(Folder());
        ASSERT_TRUE(writer.Start(HelperBase()));
        ASSERT_TRUE(writer.Append(NumberedStep(0)));
        path = writer.Path();
    }
    EXPECT_EQ(ReadFile(path), JournalBytes(HelperBase(), FirstSteps(1)));
}

TEST_F(JournalFolderTest, AFolderThatCantBeMadeFailsTheStart) {
    // A plain file stands where the first folder level should be, so making the level below it
    // fails with ENOTDIR.
    WriteFile(QFile::encodeName(dir_.path()) + "/state", "a file");
    JournalWriter writer(Folder());
    EXPECT_FALSE(writer.Start(HelperBase()));
    EXPECT_EQ(writer.Error(), ENOTDIR);
}

// --- Orphans and locks ---

struct Child {
    // A pid of -1 means the helper wasn't started, so tests check it before reading; Kill with -1
    // would signal every process the user may signal.
    pid_t pid = -1;
    int out = -1;
};

// Runs the helper with its output on a pipe. Both pipe ends close on exec, but the copy that dup2
// puts on standard output doesn't carry that flag and stays open. The parent closes its write end,
// or ReadToEnd would never see the end of the pipe. The caller owns the returned descriptor.
Child Spawn(const char* mode, const QByteArray& folder) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execl(TVG_JOURNAL_HELPER, TVG_JOURNAL_HELPER, mode, folder.constData(), nullptr);
        // Reached when the helper can't be run. _exit skips the exit handlers and buffered output
        // that the child copied from the test program.
        _exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// Reads one byte at a time so that nothing after the line break is taken: in append mode the
// counts that follow must stay in the pipe for ReadToEnd. It waits until the helper prints, and
// gives an empty line if the helper ends without output.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

// Returns when the write end is closed, so the helper must be dead first. What it wrote before the
// kill stays in the pipe and is still read.
std::string ReadToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t done;
    while ((done = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(done));
    }
    return bytes;
}

// SIGKILL gives the helper no chance to clean up. Waiting matters: once waitpid returns, the
// helper's files are closed and its locks gone, so a claim right after can't meet a lock still
// held.
void Kill(Child& child) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
}

TEST_F(JournalFolderTest, ALiveWritersJournalIsHeldAndAKilledOnesIsOrphaned) {
    Child child = Spawn("hold", Folder());
    ASSERT_GT(child.pid, 0);
    // The helper prints the path after its three steps are in, so having this line means the
    // journal is complete.
    const QByteArray path = QByteArray::fromStdString(ReadLine(child.out));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(ClaimOrphanJournals(Folder()).empty());
    Kill(child);
    ::close(child.out);

    // The same folder gave nothing while the writer lived; its death alone makes the journal an
    // orphan.
    std::vector<OrphanJournal> orphans = ClaimOrphanJournals(Folder());
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].Path(), path);
    ASSERT_TRUE(orphans[0].Contents());
    EXPECT_EQ(orphans[0].Contents()->base, HelperBase());
    EXPECT_EQ(orphans[0].Contents()->steps, FirstSteps(3));
    EXPECT_EQ(orphans[0].Bytes(), ReadFile(path));
    EXPECT_TRUE(orphans[0].Problem().isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(path.constData(), &info), 0);
    // Seconds and nanoseconds joined into one count, which LastWriteNs must match exactly, so
    // reading the orphan may not change its time.
    EXPECT_EQ(orphans[0].LastWriteNs(), info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
    EXPECT_EQ(orphans[0].Contents()->lastWriteNs, orphans[0].LastWriteNs());

    // Claimed, it is offered to no one else; released, it is offered again.
    EXPECT_TRUE(ClaimOrphanJournals(Folder()).empty());
    // Gives up the claim but leaves the file, unlike Remove below.
    orphans[0].Release();
    orphans = ClaimOrphanJournals(Folder());
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_TRUE(orphans[0].Remove());
    EXPECT_EQ(::access(path.constData(), F_OK), -1);
    EXPECT_TRUE(ClaimOrphanJournals(Folder()).empty());
}

// An fcntl lock owned by the process would not keep out that process itself, so the hold has to
// work between two separate opens of the file.
TEST_F(JournalFolderTest, AWritersOwnJournalIsHeldFromItsOwnProcess) {
    JournalWriter writer(Folder());
    ASSERT_TRUE(writer.Start(HelperBase()));
    EXPECT_TRUE(ClaimOrphanJournals(Folder()).empty());
}

TEST_F(JournalFolderTest, OrphansComeOldestFirstWhateverTheirFaultAndOnlyJournalsCount) {
    // Three journals left by writers gone, their times set out of the order they were made.
    const std::vector<std::int64_t> seconds = {2000000000, 1000000000, 1500000000};
    std::vector<QByteArray> paths;
    for (const std::int64_t second : seconds) {
        // The writer goes at the end of each turn and leaves its file unlocked, so three orphans
        // are made without a helper.
        JournalWriter writer(Folder());
        ASSERT_TRUE(writer.Start(HelperBase()));
        paths.push_back(writer.Path());
        const struct timespec times[2] = {{second, 0}, {second, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, writer.Path().constData(), times, 0), 0);
    }
    ASSERT_EQ(::truncate(paths[2].constData(), 0), 0);
    // Truncating set the time to now, so it is put back; otherwise the empty journal would not
    // sort by the chosen 1500000000.
    const struct timespec times[2] = {{seconds[2], 0}, {seconds[2], 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, paths[2].constData(), times, 0), 0);
    // Three things that must not be offered: a valid journal under another name, a link with a
    // journal's name, which would offer paths[0] twice, and a folder with a journal's name.
    WriteFile(Folder() + "/notes", JournalBytes(HelperBase(), FirstSteps(1)));
    ASSERT_EQ(::symlink(paths[0].constData(), (Folder() + "/journal-link").constData()), 0);
    ASSERT_EQ(::mkdir((Folder() + "/journal-folder").constData(), 0700), 0);

    const std::vector<OrphanJournal> orphans = ClaimOrphanJournals(Folder());
    ASSERT_EQ(orphans.size(), 3u);
    // The times were 2000000000, 1000000000 and 1500000000, so oldest first is the second, the
    // third, the first. The empty one keeps its place in the order and is offered with its fault.
    EXPECT_EQ(orphans[0].Path(), paths[1]);
    EXPECT_EQ(orphans[1].Path(), paths[2]);
    EXPECT_EQ(orphans[2].Path(), paths[0]);
    EXPECT_FALSE(orphans[1].Contents());
    EXPECT_EQ(orphans[1].Fault(), JournalFault::Empty);
    EXPECT_EQ(orphans[1].Problem(), QStringLiteral("журнал пуст"));
}

// Kills the appending helper at random moments and compares the file with what the helper had
// reported. The seed goes into the trace so that a failing run's pauses can be drawn again, though
// the timing of the processes still varies.
TEST_F(JournalFolderTest, AWriterKilledAtAnyMomentLeavesAPrefixOfItsStepsWhole) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Microseconds, so up to 40 ms of appending before the kill.
    std::uniform_int_distribution<int> pause(0, 40000);
    int cut = 0;
    constexpr int kRuns = 30;
    for (int run = 0; run < kRuns; ++run) {
        Child child = Spawn("append", Folder());
        ASSERT_GT(child.pid, 0);
        const QByteArray path = QByteArray::fromStdString(ReadLine(child.out));
        ASSERT_FALSE(path.isEmpty());
        ::usleep(static_cast<useconds_t>(pause(random)));
        Kill(child);
        // The last count the writer printed: that many Appends had returned.
        const std::string printed = ReadToEnd(child.out);
        ::close(child.out);
        std::int64_t acknowledged = 0;
        // Takes the last line that ends in a line break; a number cut short by the kill has none
        // and is ignored. For "1\n2\n3\n" the last break is at 5 and the one before at 3, so the
        // text at 4 gives 3.
        if (const std::size_t end = printed.rfind('\n'); end != std::string::npos) {
            // With the break at 0, end - 1 would wrap to the largest size and the search would
            // find the same break again.
            const std::size_t before = end == 0 ? std::string::npos : printed.rfind('\n', end - 1);
            const std::size_t begin = before == std::string::npos ? 0 : before + 1;
            acknowledged = std::stoll(printed.substr(begin, end - begin));
        }

        QString problem;
        const std::optional<JournalContents> contents = ReadJournal(ReadFile(path), &problem);
        ASSERT_TRUE(contents) << problem.toStdString();
        EXPECT_EQ(contents->base, HelperBase());
        const auto count = static_cast<std::int64_t>(contents->steps.size());
        // One step more than reported is allowed, because the kill can fall between the write and
        // the print. One fewer would mean that a step was lost after Append had returned success.
        EXPECT_TRUE(count == acknowledged || count == acknowledged + 1)
            << count << " steps read, " << acknowledged << " appended";
        for (std::int64_t i = 0; i < count; ++i) {
            // Uses the helper's 16, so steps 15, 31 and so on carry the 4 MiB entry. Those long
            // writes are where a kill is most likely to cut a record.
            ASSERT_EQ(contents->steps[static_cast<std::size_t>(i)], NumberedStep(i, 16))
                << "step " << i;
        }
        // A killed writer can leave its last record short but has no way to spoil earlier ones, so
        // Damaged here is a failure.
        EXPECT_TRUE(contents->fault == JournalFault::None ||
                    contents->fault == JournalFault::LastRecordCut)
            << problem.toStdString();
        cut += contents->fault == JournalFault::LastRecordCut ? 1 : 0;
        // Keeps the next run's folder empty, and files with several 4 MiB entries from piling up.
        ASSERT_EQ(::unlink(path.constData()), 0);
    }
    // Printed and not checked, since how many kills land inside a write depends on the machine.
    std::printf("%d of %d kills cut the last record\n", cut, kRuns);
}

// Gives the command's exit status, 127 when it can't be run, or -1 when a signal ended it.
int RunCommand(const std::vector<std::string>& command) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& arg : command) {
            // execvp takes pointers to non-const characters but doesn't change them. They point
            // into `command`, which outlives the call.
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fills a 32 KiB tmpfs of its own. unshare makes a user and mount namespace in which an ordinary
// user may mount, and the mount goes away with the last process in it. Where that isn't allowed
// the test is skipped, not failed.
TEST_F(JournalFolderTest, AppendOnAFullDiskFailsAndTheJournalStaysReadable) {
    if (RunCommand({"unshare", "-rm", "true"}) != 0) {
        GTEST_SKIP() << "unshare -rm is not allowed here";
    }
    // Must match the `exit 77` in the script and differ from the statuses the helper's full mode
    // returns: 0 and 10 to 15.
    constexpr int kCantMount = 77;
    // The word after the script becomes $0, so the folder is $1 and the helper $2. exec replaces
    // the shell, so the status that comes back is the helper's own.
    const int status = RunCommand(
        {"unshare", "-rm", "sh", "-c",
         "mount -t tmpfs -o size=32k none \"$1\" 2>/dev/null || exit 77; exec \"$2\" full \"$1\"",
         "sh", QFile::encodeName(dir_.path()).toStdString(), TVG_JOURNAL_HELPER});
    if (status == kCantMount) {
        GTEST_SKIP() << "can't mount a tmpfs in a user namespace here";
    }
    EXPECT_EQ(status, 0) << "the helper's check that failed (see its output)";
}

// --- Names ---

TEST_F(JournalFolderTest, TheBaseOfAFileIsItsSizeTimeAndHash) {
    // The name's bytes aren't UTF-8, so a path passed through a text conversion on the way would
    // no longer name this file.
    const QByteArray path = QFile::encodeName(dir_.path()) + "/\xD1\xEB\xEE\xE2\xE0.tvg";
    std::string bytes(100001, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 13);
    }
    WriteFile(path, bytes);
    // UTIME_OMIT leaves the access time alone. The other pair sets the write time with
    // nanoseconds, so a base that kept whole seconds would fail: 1700000000 s and 123456789 ns
    // make 1700000000123456789.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    const std::optional<JournalBase> base = BaseOfFile(path);
    ASSERT_TRUE(base);
    EXPECT_FALSE(base->newDictionary);
    EXPECT_EQ(base->path, path);
    EXPECT_EQ(base->size, 100001);
    EXPECT_EQ(base->mtimeNs, 1700000000123456789);
    // The hash taken from the file on disk must equal the one of the same bytes in memory.
    EXPECT_EQ(base->hash, FingerprintOf(bytes).hash);

    // Named from the current folder, it gets the folder's name.
    char* cwd = ::getcwd(nullptr, 0);
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked, as a failed ASSERT would leave later tests elsewhere.
    ASSERT_EQ(::chdir(dir_.path().toLocal8Bit().constData()), 0);
    const std::optional<JournalBase> relative = BaseOfFile("\xD1\xEB\xEE\xE2\xE0.tvg");
    // Asked of the system and not taken from dir_, because the two can differ when the temporary
    // folder is reached through a link. getcwd allocates the text here, so it is freed below.
    char* here = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->path, QByteArray(here) + "/\xD1\xEB\xEE\xE2\xE0.tvg");
    EXPECT_EQ(relative->hash, base->hash);
    std::free(cwd);
    std::free(here);
}

// Opening a fifo to read normally waits for a writer, so a BaseOfFile that opened it that way
// would hang the test and not just fail it.
TEST_F(JournalFolderTest, ThereIsNoBaseOfWhatIsNoReadableFile) {
    const QByteArray folder = QFile::encodeName(dir_.path());
    ASSERT_EQ(::mkfifo((folder + "/fifo").constData(), 0600), 0);
    EXPECT_FALSE(BaseOfFile(folder + "/missing.tvg"));
    EXPECT_FALSE(BaseOfFile(folder));
    EXPECT_FALSE(BaseOfFile(folder + "/fifo"));  // without waiting for a writer
}

struct FolderCase {
    const char* name;
    // nullopt means the variable isn't set, "" that it is set but empty. The two are set up
    // differently and must give the same folder.
    std::optional<const char*> stateHome;
    const char* expected;
};

// The tests change variables that the whole process shares, so the fixture keeps the old values
// and restores them after each case.
class JournalFolderNameTest : public ::testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_STATE_HOME", "HOME"}) {
            // qgetenv gives an empty value for an unset variable too, so being set is asked
            // separately; otherwise TearDown would set a variable that never was.
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                      : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

TEST_P(JournalFolderNameTest, FollowsTheXdgRules) {
    // A home folder with bytes that aren't UTF-8 must appear unchanged in the result.
    qputenv("HOME", "/home/\xD0\xEE\xEC\xE0n");
    if (GetParam().stateHome) {
        qputenv("XDG_STATE_HOME", *GetParam().stateHome);
    } else {
        qunsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(JournalFolder(), QByteArray(GetParam().expected));
}

// Just an absolute XDG_STATE_HOME is followed. Unset, empty or relative, with or without "./", it
// gives way to .local/state under HOME.
INSTANTIATE_TEST_SUITE_P(
    Environment, JournalFolderNameTest,
    ::testing::Values(
        FolderCase{"Set", "/var/state", "/var/state/tvgedit"},
        FolderCase{"Unset", std::nullopt, "/home/\xD0\xEE\xEC\xE0n/.local/state/tvgedit"},
        FolderCase{"Empty", "", "/home/\xD0\xEE\xEC\xE0n/.local/state/tvgedit"},
        FolderCase{"Relative", "state", "/home/\xD0\xEE\xEC\xE0n/.local/state/tvgedit"},
        FolderCase{"DotRelative", "./state", "/home/\xD0\xEE\xEC\xE0n/.local/state/tvgedit"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

}  // namespace
