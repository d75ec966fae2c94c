/*
 * Turns journal steps and bases into checked records and back, working on bytes in memory and
 * never on files. To write a step, PayloadSize measures it, AppendPayload spells it out and
 * JournalStepBytes adds the length and the checks. To read, ReadJournal walks the bytes with
 * NextRecord, which tests the framing, and hands each payload to ParseBase or ParseStep, which
 * take it apart through Fields. The two directions mirror each other field by field, so a change
 * to one layout has to be made in the measuring, the writing and the parsing together, with a new
 * version number.
 */
#include "Journal.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

// The journal's bytes: what the writer writes and the reader (and the fuzzer) reads.

namespace {

constexpr std::string_view kMagic = "TVGJOURN";
constexpr std::size_t kRecordOverhead = 12;  // length, its check, the payload's CRC
// Kind, page, row and the two entry lengths: 14 bytes, so an Add of a 6-byte entry has a payload
// of 20 and a record of 32.
constexpr std::size_t kStepFixed = 1 + 1 + 4 + 4 + 4;
// Flags, size, time, hash and the path's length: 29 bytes before the path itself.
constexpr std::size_t kBaseFixed = 1 + 8 + 8 + 8 + 4;
// The longest payload: its length must fit the record's 32 bits.
constexpr std::size_t kMaxPayload = std::size_t{0xFFFFFFFFu} - kRecordOverhead;
// The row has 32 bits in the file, but only the lower half of that range is accepted, by the
// writer and the reader alike.
constexpr std::int64_t kMaxRow = INT_MAX;

using Kind = JournalStep::Kind;

// Relies on the order of the enum: Add to Redo are 0 to 4 and share one layout. A new kind placed
// among them would be written with an entry's fields, and would also shift the numbers stored in
// existing journals.
bool IsEntryKind(Kind kind) {
    return kind <= Kind::Redo;
}
bool IsImportKind(Kind kind) {
    return kind == Kind::Import || kind == Kind::ImportUndone;
}
// An entry an import may hold on a page: a word of the page's length and its hint.
bool FitsPage(std::string_view entry, PageIndex page) {
    // The empty entry is ruled out before SplitEntry is asked for its word.
    return !entry.empty() &&
           SplitEntry(entry).word.size() == static_cast<std::size_t>(WordLength(page));
}

// What a reader tells the user. All of the journal's texts are here.
QString ProblemText(JournalFault fault, std::int64_t from = 0, std::int64_t to = 0,
                    std::uint32_t version = 0) {
    // The offsets matter only for Damaged and the version only for OtherVersion; the other texts
    // ignore them.
    switch (fault) {
        case JournalFault::None:
            return {};
        case JournalFault::Empty:
            return QStringLiteral("журнал пуст");
        case JournalFault::NotAJournal:
            return QStringLiteral("это не журнал tvgedit");
        case JournalFault::OtherVersion:
            return QStringLiteral("журнал другой версии (%1)").arg(version);
        case JournalFault::HeaderCut:
            return QStringLiteral("заголовок журнала оборван");
        case JournalFault::HeaderDamaged:
            return QStringLiteral("заголовок журнала повреждён");
        case JournalFault::LastRecordCut:
            return QStringLiteral("последняя запись оборвана");
        case JournalFault::Damaged:
            return QStringLiteral("повреждены байты с %1 по %2").arg(from).arg(to);
    }
    return {};
}

// --- Checks and hashes ---

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    // Entry i is what eight single-bit steps make of the byte i, so that Crc32cByTable can take a
    // whole byte with one lookup. It is worked out while compiling, so no call can come before the
    // table is ready.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        }
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Put together byte by byte, so it needs no alignment and gives the same number on a host of
// either byte order.
std::uint32_t Load32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// --- Encoding ---

void Put(std::string& out, std::uint64_t value, int bytes) {
    // Lowest byte first: 0x0102 in 4 bytes becomes 02 01 00 00. Bits above the given width are
    // dropped, so callers check ranges beforehand.
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}
void PutBytes(std::string& out, std::string_view bytes) {
    Put(out, bytes.size(), 4);
    out.append(bytes);
}

// The one range check for both directions: AppendPayload asks it before narrowing page and row,
// ParseStep after widening them.
bool ValidStepFields(Kind kind, PageIndex page, std::int64_t row) {
    return kind <= Kind::Redo && page >= 0 && page < kPageCount && row >= 0 && row <= kMaxRow;
}

// The payload's bytes, for the reserve; 0 for what can't be written (a kind out of range, a
// group in a group, an import without its entries).
std::size_t PayloadSize(const JournalStep& step, bool inGroup) {
    // Only the fields of its kind, so that what is read back is what was given.
    const bool entryFields = IsEntryKind(step.kind);
    // A field that the kind doesn't write would be lost without a word and the step read back
    // would differ from the one given, so a step with such a field set is refused.
    if ((!entryFields &&
         (step.page != 0 || step.row != 0 || !step.before.empty() || !step.after.empty())) ||
        (!IsImportKind(step.kind) && step.entries) ||
        (step.kind != Kind::Group && (!step.group.empty() || !step.recoveredFrom.isEmpty()))) {
        return 0;
    }
    if (entryFields) {
        return kStepFixed + step.before.size() + step.after.size();
    }
    if (step.kind == Kind::UndoLast || step.kind == Kind::RedoNext) {
        return 1;
    }
    if (IsImportKind(step.kind)) {
        if (!step.entries) {
            return 0;
        }
        // The kind and one count per page come first, then 4 bytes and the text for each entry.
        // With six pages, an import of nothing takes 25 bytes.
        std::size_t size = 1 + 4 * kPageCount;
        for (const WordList& list : *step.entries) {
            size += 4 * static_cast<std::size_t>(list.Count());
            list.ForEach([&size](int, std::string_view entry) { size += entry.size(); });
        }
        return size;
    }
    if (step.kind == Kind::Group && !inGroup) {
        // The kind, the count and the name's length, then each command with a length of its own.
        // Two UndoLast and an empty name make 9 + 2 * (4 + 1) = 19 bytes.
        std::size_t size = 1 + 4 + 4 + static_cast<std::size_t>(step.recoveredFrom.size());
        for (const JournalStep& command : step.group) {
            const std::size_t inner = PayloadSize(command, true);
            // One command that can't be written spoils the whole group, since a group comes back
            // whole or not at all.
            if (inner == 0) {
                return 0;
            }
            size += 4 + inner;
        }
        return size;
    }
    return 0;
}

// Appends a command's payload to `out`; false (`out` then holds part of it) for what a journal
// can't hold.
bool AppendPayload(const JournalStep& step, std::string& out, bool inGroup) {
    Put(out, static_cast<std::uint8_t>(step.kind), 1);
    if (IsEntryKind(step.kind)) {
        if (!ValidStepFields(step.kind, step.page, step.row) ||
            step.before.size() > kMaxJournalEntryBytes ||
            step.after.size() > kMaxJournalEntryBytes) {
            return false;
        }
        Put(out, static_cast<std::uint64_t>(step.page), 1);
        Put(out, static_cast<std::uint64_t>(step.row), 4);
        PutBytes(out, step.before);
        PutBytes(out, step.after);
        return true;
    }
    if (step.kind == Kind::UndoLast || step.kind == Kind::RedoNext) {
        return true;
    }
    if (IsImportKind(step.kind)) {
        if (!step.entries) {
            return false;
        }
        // The callback returns nothing that could end the loop, so the verdict is gathered across
        // all pages and a misfit entry is still appended; the false at the end makes
        // JournalStepBytes drop the record.
        bool fits = true;
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const WordList& list = (*step.entries)[static_cast<std::size_t>(page)];
            Put(out, static_cast<std::uint64_t>(list.Count()), 4);
            list.ForEach([&](int, std::string_view entry) {
                fits = fits && FitsPage(entry, page) && entry.size() <= kMaxJournalEntryBytes;
                PutBytes(out, entry);
            });
        }
        return fits;
    }
    if (step.kind == Kind::Group && !inGroup &&
        step.recoveredFrom.size() <= static_cast<qsizetype>(kMaxJournalPathBytes)) {
        Put(out, step.group.size(), 4);
        for (const JournalStep& command : step.group) {
            const std::size_t at = out.size();
            // Holds the place of the command's length, which is known only once its payload has
            // been appended. The loop below fills it in by offset and not by pointer, because the
            // string may move as it grows.
            Put(out, 0, 4);
            if (!AppendPayload(command, out, true)) {
                return false;
            }
            const std::uint64_t size = out.size() - at - 4;
            for (int i = 0; i < 4; ++i) {
                out[at + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
            }
        }
        PutBytes(out, std::string_view(step.recoveredFrom.constData(),
                                       static_cast<std::size_t>(step.recoveredFrom.size())));
        return true;
    }
    return false;
}

// --- Decoding ---

// Reads fields from a payload; any read past its end spoils it.
class Fields {
public:
    // A failed read is remembered, and every later one fails too, so a parser can read all its
    // fields in a row and ask Whole() or Ok() once before it uses them.
    explicit Fields(std::string_view bytes) : rest_(bytes) {}
    std::uint64_t Get(int bytes) {
        if (!ok_ || rest_.size() < static_cast<std::size_t>(bytes)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        // From the last byte to the first, so that the lowest byte, stored first, ends up lowest.
        for (int i = bytes - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(rest_[static_cast<std::size_t>(i)]);
        }
        rest_.remove_prefix(static_cast<std::size_t>(bytes));
        return value;
    }
    std::string_view GetBytes(std::uint64_t limit) {
        const std::uint64_t size = Get(4);
        // The claimed size is held against the bytes really left before anything is taken. The
        // view returned points into the payload, so it must be copied to outlive it.
        if (!ok_ || size > limit || size > rest_.size()) {
            ok_ = false;
            return {};
        }
        const std::string_view bytes = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return bytes;
    }
    // Every field read and nothing left over.
    bool Whole() const { return ok_ && rest_.empty(); }
    bool Ok() const { return ok_; }
    std::size_t Left() const { return rest_.size(); }

private:
    std::string_view rest_;
    bool ok_ = true;
};

std::optional<JournalBase> ParseBase(std::string_view payload) {
    Fields fields(payload);
    const std::uint64_t flags = fields.Get(1);
    JournalBase base;
    base.newDictionary = (flags & 1) != 0;
    base.size = static_cast<std::int64_t>(fields.Get(8));
    base.mtimeNs = static_cast<std::int64_t>(fields.Get(8));
    base.hash = fields.Get(8);
    const std::string_view path = fields.GetBytes(kMaxJournalPathBytes);
    // Flags above 1 and a negative size are refused even though the CRC matched:
    // JournalHeaderBytes never writes them.
    if (!fields.Whole() || flags > 1 || base.size < 0) {
        return std::nullopt;
    }
    base.path = QByteArray(path.data(), static_cast<qsizetype>(path.size()));
    return base;
}

std::optional<JournalStep> ParseStep(std::string_view payload, bool inGroup = false) {
    Fields fields(payload);
    JournalStep step;
    // An empty payload gives 0 here, which reads as Add; the fields after it then fail too, and
    // Whole() refuses the step.
    const std::uint64_t kind = fields.Get(1);
    if (kind > static_cast<std::uint8_t>(Kind::Group)) {
        return std::nullopt;
    }
    step.kind = static_cast<Kind>(kind);
    if (IsEntryKind(step.kind)) {
        const std::uint64_t page = fields.Get(1);
        const std::uint64_t row = fields.Get(4);
        const std::string_view before = fields.GetBytes(kMaxJournalEntryBytes);
        const std::string_view after = fields.GetBytes(kMaxJournalEntryBytes);
        // Whole() also refuses leftover bytes, so a payload with one byte too many is no step,
        // even if its fields all make sense.
        if (!fields.Whole() || !ValidStepFields(step.kind, static_cast<PageIndex>(page),
                                                static_cast<std::int64_t>(row))) {
            return std::nullopt;
        }
        step.page = static_cast<PageIndex>(page);
        step.row = static_cast<std::int64_t>(row);
        step.before.assign(before);
        step.after.assign(after);
        return step;
    }
    if (step.kind == Kind::UndoLast || step.kind == Kind::RedoNext) {
        return fields.Whole() ? std::optional(std::move(step)) : std::nullopt;
    }
    if (IsImportKind(step.kind)) {
        auto entries = std::make_shared<ImportedEntries>();
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const std::uint64_t count = fields.Get(4);
            // Each entry takes at least 8 bytes (its length, a word of 3 letters and ";"): a
            // count past what is left is no import, and reserves nothing.
            if (!fields.Ok() || count > fields.Left() / 8 || count > WordList::kMaxRows) {
                return std::nullopt;
            }
            WordList& list = (*entries)[static_cast<std::size_t>(page)];
            // The count has been held against the bytes left, so a false one can't ask for more
            // room than the payload justifies.
            list.Reserve(static_cast<std::size_t>(count), 0);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::string_view entry = fields.GetBytes(kMaxJournalEntryBytes);
                if (!fields.Ok() || !FitsPage(entry, page)) {
                    return std::nullopt;
                }
                list.Append(entry);
            }
        }
        if (!fields.Whole()) {
            return std::nullopt;
        }
        step.entries = std::move(entries);
        return step;
    }
    // A group.
    if (inGroup) {
        // A group inside a group ends here, which also keeps the recursion at one level whatever
        // the bytes say.
        return std::nullopt;
    }
    const std::uint64_t count = fields.Get(4);
    // A command takes at least 5 bytes, its length and its kind, so with 12 bytes left a count of
    // 3 is refused at once.
    if (!fields.Ok() || count > fields.Left() / 5) {
        return std::nullopt;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string_view inner = fields.GetBytes(kMaxPayload);
        std::optional<JournalStep> command;
        if (!fields.Ok() || !(command = ParseStep(inner, true))) {
            return std::nullopt;
        }
        step.group.push_back(std::move(*command));
    }
    const std::string_view from = fields.GetBytes(kMaxJournalPathBytes);
    if (!fields.Whole()) {
        return std::nullopt;
    }
    step.recoveredFrom = QByteArray(from.data(), static_cast<qsizetype>(from.size()));
    return step;
}

// Cut means that the bytes end before the record does, Damaged that bytes which are there fail a
// check.
enum class RecordState { Whole, Cut, Damaged };

// The record at `pos`; on Whole, its payload, and `pos` moves past it.
RecordState NextRecord(std::string_view bytes, std::size_t& pos, std::size_t maxPayload,
                       std::string_view& payload) {
    const std::size_t rest = bytes.size() - pos;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    if (rest < 8) {
        return RecordState::Cut;
    }
    const std::uint32_t length = Load32(p);
    // The length is checked before it is used. Otherwise a flipped bit that made it larger would
    // point past the end, and damage in the middle of a journal would pass for a last record cut
    // short.
    if (Load32(p + 4) != Crc32c(bytes.substr(pos, 4)) || length > maxPayload) {
        return RecordState::Damaged;
    }
    // A length of 14 needs 26 bytes in all; with 20 left the record is cut.
    if (kRecordOverhead + length > rest) {
        return RecordState::Cut;
    }
    payload = bytes.substr(pos + 8, length);
    if (Load32(p + 8 + length) != Crc32c(payload)) {
        return RecordState::Damaged;
    }
    // Only a whole record moves the position, so after Cut or Damaged it still marks where the bad
    // record starts.
    pos += kRecordOverhead + length;
    return RecordState::Whole;
}

}  // namespace

namespace {

// Takes and gives the running value without the first and last xor, which Crc32c adds; the SSE
// version keeps to the same terms, so either can stand in for the other.
std::uint32_t Crc32cByTable(std::uint32_t crc, std::string_view bytes) {
    for (const char c : bytes) {
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

#if defined(__x86_64__)
// SSE4.2's crc32 instruction computes this very CRC, eight bytes at a time.
__attribute__((target("sse4.2"))) std::uint32_t Crc32cBySse42(std::uint32_t crc,
                                                              std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t wide = crc;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        // The bytes may start at any address, and memcpy loads them without needing alignment.
        std::memcpy(&word, p, 8);
        wide = __builtin_ia32_crc32di(wide, word);
    }
    crc = static_cast<std::uint32_t>(wide);
    // The up to 7 bytes left over go one at a time: 20 bytes are two words and 4 single steps.
    for (; n > 0; --n, ++p) {
        crc = __builtin_ia32_crc32qi(crc, static_cast<unsigned char>(*p));
    }
    return crc;
}
// Asked once as the program starts. A checksum wanted before that sees false and takes the table,
// with the same result.
const bool kHasSse42 = __builtin_cpu_supports("sse4.2");
#endif

}  // namespace

std::uint32_t Crc32c(std::string_view bytes) {
#if defined(__x86_64__)
    if (kHasSse42) {
        return Crc32cBySse42(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
    }
#endif
    return Crc32cByTable(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}

// With a 10-byte path the header is 12 bytes of magic and version, then a record of 12 + 39, so 63
// bytes in all.
std::optional<std::string> JournalHeaderBytes(const JournalBase& base) {
    if (base.path.size() > static_cast<qsizetype>(kMaxJournalPathBytes) || base.size < 0) {
        return std::nullopt;
    }
    std::string payload;
    payload.reserve(kBaseFixed + static_cast<std::size_t>(base.path.size()));
    Put(payload, base.newDictionary ? 1 : 0, 1);
    Put(payload, static_cast<std::uint64_t>(base.size), 8);
    Put(payload, static_cast<std::uint64_t>(base.mtimeNs), 8);
    Put(payload, base.hash, 8);
    PutBytes(payload, std::string_view(base.path.constData(), base.path.size()));
    std::string bytes(kMagic);
    Put(bytes, kJournalVersion, 4);
    return bytes + JournalRecordBytes(payload);
}

std::optional<std::string> JournalStepBytes(const JournalStep& step) {
    // Measured before anything is built, so a step too big for the record's 32-bit length is
    // refused without its bytes being copied. This bound also makes the 4-byte lengths inside a
    // group enough.
    const std::size_t size = PayloadSize(step, false);
    if (size == 0 || size > kMaxPayload) {
        return std::nullopt;
    }
    std::string record;
    record.reserve(kRecordOverhead + size);
    // Leaves room for the length and its check, so that the payload is built in place;
    // JournalRecordBytes would need it finished and then copy it.
    record.resize(8);
    // The size measured must be the size written. Should PayloadSize and AppendPayload ever
    // disagree, no record is made, rather than one with a wrong length.
    if (!AppendPayload(step, record, false) || record.size() - 8 != size) {
        return std::nullopt;
    }
    for (int i = 0; i < 4; ++i) {
        record[static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
    }
    const std::uint32_t lengthCheck = Crc32c(std::string_view(record).substr(0, 4));
    for (int i = 0; i < 4; ++i) {
        record[4 + static_cast<std::size_t>(i)] = static_cast<char>(lengthCheck >> (8 * i));
    }
    // The CRC is worked out before Put appends it, so it covers the payload alone, from byte 8 to
    // the end.
    Put(record, Crc32c(std::string_view(record).substr(8)), 4);
    return record;
}

std::string JournalRecordBytes(std::string_view payload) {
    std::string record;
    record.reserve(kRecordOverhead + payload.size());
    Put(record, payload.size(), 4);
    // At this point the record holds just the 4 length bytes, and those are what the check covers.
    Put(record, Crc32c(record), 4);
    record.append(payload);
    Put(record, Crc32c(payload), 4);
    return record;
}

std::optional<std::size_t> JournalFirstRecordEnd(std::string_view head, std::size_t* payloadAt) {
    if (!head.starts_with(kMagic) || head.size() < kMagic.size() + 4) {
        return std::nullopt;
    }
    std::size_t pos = kMagic.size() + 4;
    std::string_view payload;
    // The base's record must be there whole, but of the next one only the 8 bytes that give its
    // length and the length's check.
    if (NextRecord(head, pos, kBaseFixed + kMaxJournalPathBytes, payload) != RecordState::Whole ||
        head.size() - pos < 8) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(head.data() + pos);
    if (Load32(p + 4) != Crc32c(head.substr(pos, 4))) {
        return std::nullopt;
    }
    if (payloadAt) {
        *payloadAt = pos + 8;
    }
    // The end may lie past the bytes given, so a caller can learn from a short head how much to
    // read. After a base with an empty path the first record starts at 12 + 41 = 53, and with a
    // payload of 14 it ends at 79.
    return pos + kRecordOverhead + Load32(p);
}

std::optional<JournalContents> ReadJournal(std::string_view bytes, QString* problem,
                                           JournalFault* fault) {
    const auto fail = [&](JournalFault why, std::uint32_t version = 0) {
        if (problem) {
            *problem = ProblemText(why, 0, 0, version);
        }
        if (fault) {
            *fault = why;
        }
        return std::nullopt;
    };
    if (bytes.empty()) {
        return fail(JournalFault::Empty);
    }
    // Only as much of the magic is compared as there are bytes: a file holding just TVGJ is a
    // header cut short, one holding ABC is no journal.
    if (!bytes.starts_with(kMagic.substr(0, std::min(bytes.size(), kMagic.size())))) {
        return fail(JournalFault::NotAJournal);
    }
    if (bytes.size() < kMagic.size() + 4) {
        return fail(JournalFault::HeaderCut);
    }
    const std::uint32_t version =
        Load32(reinterpret_cast<const unsigned char*>(bytes.data() + kMagic.size()));
    // Settled before any record is looked at, since another version may frame its records
    // differently.
    if (version != kJournalVersion) {
        return fail(JournalFault::OtherVersion, version);
    }
    std::size_t pos = kMagic.size() + 4;
    std::string_view payload;
    switch (NextRecord(bytes, pos, kBaseFixed + kMaxJournalPathBytes, payload)) {
        case RecordState::Cut:
            return fail(JournalFault::HeaderCut);
        case RecordState::Damaged:
            return fail(JournalFault::HeaderDamaged);
        case RecordState::Whole:
            break;
    }
    std::optional<JournalBase> base = ParseBase(payload);
    if (!base) {
        // The checks matched but the fields don't make a base, which counts as damage too.
        return fail(JournalFault::HeaderDamaged);
    }
    JournalContents contents;
    contents.base = std::move(*base);
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        RecordState state = NextRecord(bytes, pos, kMaxPayload, payload);
        std::optional<JournalStep> step;
        // A record can pass both CRCs and still hold no valid step; it is then treated like any
        // other damaged one.
        if (state == RecordState::Whole && !(step = ParseStep(payload))) {
            state = RecordState::Damaged;
        }
        if (state != RecordState::Whole) {
            contents.fault =
                state == RecordState::Cut ? JournalFault::LastRecordCut : JournalFault::Damaged;
            // Nothing after a bad record is tried, so the range runs to the file's last byte: in a
            // file of 2001 bytes with the fault at 1234 it is 1234 to 2000.
            contents.problem = ProblemText(contents.fault, static_cast<std::int64_t>(start),
                                           static_cast<std::int64_t>(bytes.size()) - 1);
            // When the framing was whole but the step was not, NextRecord has already moved on;
            // going back keeps the bad record out of wholeBytes.
            pos = start;
            break;
        }
        contents.steps.push_back(std::move(*step));
    }
    contents.wholeBytes = static_cast<std::int64_t>(pos);
    if (problem) {
        *problem = contents.problem;
    }
    if (fault) {
        *fault = contents.fault;
    }
    return contents;
}

bool JournalStep::operator==(const JournalStep& other) const {
    // Compares the entries themselves, not the pointers, so a step read back equals the one
    // written. A missing set equals only another missing one, not a set with empty pages.
    const auto sameEntries = [](const ImportedEntries* a, const ImportedEntries* b) {
        if (!a || !b) {
            return a == b;
        }
        for (std::size_t page = 0; page < a->size(); ++page) {
            const WordList& x = (*a)[page];
            const WordList& y = (*b)[page];
            if (x.Count() != y.Count()) {
                return false;
            }
            for (int row = 0; row < x.Count(); ++row) {
                if (x.Get(row) != y.Get(row)) {
                    return false;
                }
            }
        }
        return true;
    };
    // Comparing the groups comes back to this operator for each of their commands.
    return kind == other.kind && page == other.page && row == other.row && before == other.before &&
           after == other.after && sameEntries(entries.get(), other.entries.get()) &&
           group == other.group && recoveredFrom == other.recoveredFrom;
}

std::size_t JournalPayloadBytes(const JournalStep& step) {
    return PayloadSize(step, false);
}

std::size_t JournalCommandCount(const std::vector<JournalStep>& steps) {
    std::size_t count = 0;
    for (const JournalStep& step : steps) {
        // A group counts as the commands in it, so an empty one adds nothing.
        count += step.kind == Kind::Group ? step.group.size() : 1;
    }
    return count;
}

// The pointers returned lead into the given steps and their groups, so they hold only while those
// vectors stay alive and unchanged.
std::vector<const JournalStep*> JournalStepsInEffect(const std::vector<JournalStep>& steps) {
    std::vector<const JournalStep*> done;
    // Splits the list: those before it stand, those from it on were taken back and may still be
    // done again.
    std::size_t at = 0;
    const auto follow = [&](const JournalStep& step) {
        if (step.kind == Kind::UndoLast) {
            // With nothing left to take back the position stays at 0 instead of wrapping round.
            at -= at > 0 ? 1 : 0;
        } else if (step.kind == Kind::RedoNext) {
            at += at < done.size() ? 1 : 0;
        } else {
            // A new command ends the chance to redo. For Add A, Add B, UndoLast, Add C the
            // position is 1 when C comes, so B is dropped and A and C remain. Undo and Redo, which
            // carry entries of their own, come this way too, as commands like any other.
            done.resize(at);
            done.push_back(&step);
            ++at;
        }
    };
    for (const JournalStep& step : steps) {
        if (step.kind == Kind::Group) {
            for (const JournalStep& command : step.group) {
                follow(command);
            }
        } else {
            follow(step);
        }
    }
    // Steps taken back at the very end and not done again are still in the list, and go here.
    done.resize(at);
    return done;
}
