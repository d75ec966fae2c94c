#include "Journal.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

// The journal's bytes: what the writer writes and the reader (and the fuzzer) reads.

namespace {

constexpr std::string_view kMagic = "TVGJOURN";
constexpr std::size_t kRecordOverhead = 12;  // length, its check, the payload's CRC
constexpr std::size_t kStepFixed = 1 + 1 + 4 + 4 + 4;
constexpr std::size_t kBaseFixed = 1 + 8 + 8 + 8 + 4;
constexpr std::size_t kMaxPayload = kStepFixed + 2 * kMaxJournalEntryBytes;
constexpr std::int64_t kMaxRow = INT_MAX;

// What a reader tells the user. All of the journal's texts are here.
QString ProblemText(JournalFault fault, std::int64_t from = 0, std::int64_t to = 0,
                    std::uint32_t version = 0) {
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

std::uint32_t Load32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// --- Encoding ---

void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}
void PutBytes(std::string& out, std::string_view bytes) {
    Put(out, bytes.size(), 4);
    out.append(bytes);
}

bool ValidStepFields(JournalStep::Kind kind, PageIndex page, std::int64_t row) {
    return static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(JournalStep::Kind::Redo) &&
           page >= 0 && page < kPageCount && row >= 0 && row <= kMaxRow;
}

// --- Decoding ---

// Reads fields from a payload; any read past its end spoils it.
class Fields {
public:
    explicit Fields(std::string_view bytes) : rest_(bytes) {}
    std::uint64_t Get(int bytes) {
        if (!ok_ || rest_.size() < static_cast<std::size_t>(bytes)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(rest_[static_cast<std::size_t>(i)]);
        }
        rest_.remove_prefix(static_cast<std::size_t>(bytes));
        return value;
    }
    std::string_view GetBytes(std::size_t limit) {
        const std::uint64_t size = Get(4);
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
    if (!fields.Whole() || flags > 1 || base.size < 0) {
        return std::nullopt;
    }
    base.path = QByteArray(path.data(), static_cast<qsizetype>(path.size()));
    return base;
}

std::optional<JournalStep> ParseStep(std::string_view payload) {
    Fields fields(payload);
    const std::uint64_t kind = fields.Get(1);
    const std::uint64_t page = fields.Get(1);
    const std::uint64_t row = fields.Get(4);
    const std::string_view before = fields.GetBytes(kMaxJournalEntryBytes);
    const std::string_view after = fields.GetBytes(kMaxJournalEntryBytes);
    if (!fields.Whole() ||
        !ValidStepFields(static_cast<JournalStep::Kind>(kind), static_cast<PageIndex>(page),
                         static_cast<std::int64_t>(row))) {
        return std::nullopt;
    }
    JournalStep step;
    step.kind = static_cast<JournalStep::Kind>(kind);
    step.page = static_cast<PageIndex>(page);
    step.row = static_cast<std::int64_t>(row);
    step.before.assign(before);
    step.after.assign(after);
    return step;
}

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
    if (Load32(p + 4) != Crc32c(bytes.substr(pos, 4)) || length > maxPayload) {
        return RecordState::Damaged;
    }
    if (kRecordOverhead + length > rest) {
        return RecordState::Cut;
    }
    payload = bytes.substr(pos + 8, length);
    if (Load32(p + 8 + length) != Crc32c(payload)) {
        return RecordState::Damaged;
    }
    pos += kRecordOverhead + length;
    return RecordState::Whole;
}

}  // namespace

std::uint32_t Crc32c(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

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

namespace {

// Appends a step's record to `out`, framed as JournalRecordBytes() frames it; false, and `out`
// as it was, for a step that a journal can't hold.
bool AppendStepRecord(const JournalStep& step, std::string& out) {
    if (!ValidStepFields(step.kind, step.page, step.row) ||
        step.before.size() > kMaxJournalEntryBytes || step.after.size() > kMaxJournalEntryBytes) {
        return false;
    }
    const std::size_t start = out.size();
    Put(out, kStepFixed + step.before.size() + step.after.size(), 4);
    Put(out, Crc32c(std::string_view(out).substr(start, 4)), 4);
    const std::size_t payload = out.size();
    Put(out, static_cast<std::uint8_t>(step.kind), 1);
    Put(out, static_cast<std::uint64_t>(step.page), 1);
    Put(out, static_cast<std::uint64_t>(step.row), 4);
    PutBytes(out, step.before);
    PutBytes(out, step.after);
    Put(out, Crc32c(std::string_view(out).substr(payload)), 4);
    return true;
}

}  // namespace

std::optional<std::string> JournalStepBytes(const JournalStep& step) {
    std::string record;
    record.reserve(kRecordOverhead + kStepFixed + step.before.size() + step.after.size());
    if (!AppendStepRecord(step, record)) {
        return std::nullopt;
    }
    return record;
}

std::optional<std::string> JournalStepsBytes(const std::vector<JournalStep>& steps) {
    // The records made in one string of the right size: an import's million steps would
    // otherwise grow it, and copy it, again and again.
    std::size_t bytes = 0;
    for (const JournalStep& step : steps) {
        bytes += kRecordOverhead + kStepFixed + step.before.size() + step.after.size();
    }
    std::string records;
    records.reserve(bytes);
    for (const JournalStep& step : steps) {
        if (!AppendStepRecord(step, records)) {
            return std::nullopt;
        }
    }
    return records;
}

std::string JournalRecordBytes(std::string_view payload) {
    std::string record;
    record.reserve(kRecordOverhead + payload.size());
    Put(record, payload.size(), 4);
    Put(record, Crc32c(record), 4);
    record.append(payload);
    Put(record, Crc32c(payload), 4);
    return record;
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
    if (!bytes.starts_with(kMagic.substr(0, std::min(bytes.size(), kMagic.size())))) {
        return fail(JournalFault::NotAJournal);
    }
    if (bytes.size() < kMagic.size() + 4) {
        return fail(JournalFault::HeaderCut);
    }
    const std::uint32_t version =
        Load32(reinterpret_cast<const unsigned char*>(bytes.data() + kMagic.size()));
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
        return fail(JournalFault::HeaderDamaged);
    }
    JournalContents contents;
    contents.base = std::move(*base);
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        RecordState state = NextRecord(bytes, pos, kMaxPayload, payload);
        std::optional<JournalStep> step;
        if (state == RecordState::Whole && !(step = ParseStep(payload))) {
            state = RecordState::Damaged;
        }
        if (state != RecordState::Whole) {
            contents.fault =
                state == RecordState::Cut ? JournalFault::LastRecordCut : JournalFault::Damaged;
            contents.problem = ProblemText(contents.fault, static_cast<std::int64_t>(start),
                                           static_cast<std::int64_t>(bytes.size()) - 1);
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
