/*
 * Keeps a crash journal of editing steps: a magic, a version and a record naming the base file,
 * then one record for each step. JournalWriter needs Start() before Append(); it holds an flock on
 * its file while that is open, and Remove() deletes the file once its work is no longer needed.
 * After a crash the file stays but the lock goes with the process, which is how
 * ClaimOrphanJournals() tells lost work from a live editor's. It locks and reads what it finds
 * through ReadJournal(), which keeps the steps before the first bad record. Writer and reader
 * share the size limits and ValidStepFields(), so what one writes the other accepts.
 */
#include "Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <QRandomGenerator>

#include "SafeFile.h"

namespace {

constexpr std::string_view kMagic = "TVGJOURN";
constexpr std::string_view kFilePrefix = "journal-";
constexpr std::size_t kRecordOverhead = 12;  // length, its check, the payload's CRC
// Kind, page, row and the lengths of the two entries: 14 bytes before any text.
constexpr std::size_t kStepFixed = 1 + 1 + 4 + 4 + 4;
// Flags, size, modification time, hash and the length of the path: 29 bytes before the path
// itself.
constexpr std::size_t kBaseFixed = 1 + 8 + 8 + 8 + 4;
// The largest payload a step can have. A reader refuses a longer length before it looks for the
// payload.
constexpr std::size_t kMaxPayload = kStepFixed + 2 * kMaxJournalEntryBytes;
// Rows take four bytes in a record, but the upper half of that range is refused on both sides, so
// a row read back fits an int.
constexpr std::int64_t kMaxRow = INT_MAX;
constexpr int kCreateAttempts = 16;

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
    // The table for the reflected Castagnoli polynomial, made at compile time. Each entry is the
    // CRC state after the eight bits of one byte, so that Crc32c() takes one lookup a byte.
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

// Little-endian, put together byte by byte, so neither the alignment of `p` nor the byte order of
// the machine matters. The caller makes sure that four bytes are there.
std::uint32_t Load32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// --- Encoding ---

void Put(std::string& out, std::uint64_t value, int bytes) {
    // Lowest byte first, the order Load32() and Fields::Get() expect: 0x0102 in four bytes becomes
    // 02 01 00 00. Bits above the width are dropped silently, so callers check the range first.
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}
void PutBytes(std::string& out, std::string_view bytes) {
    Put(out, bytes.size(), 4);
    out.append(bytes);
}

bool ValidStepFields(JournalStep::Kind kind, PageIndex page, std::int64_t row) {
    // Checked before a step is written and after one is read. The kind is compared with Redo
    // alone, so Redo must keep the highest value of the enumeration.
    return static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(JournalStep::Kind::Redo) &&
           page >= 0 && page < kPageCount && row >= 0 && row <= kMaxRow;
}

// --- Decoding ---

// Reads fields from a payload; any read past its end spoils it.
class Fields {
public:
    explicit Fields(std::string_view bytes) : rest_(bytes) {}
    // A failed read is remembered: later ones return 0 as well, so a parser can read its fields in
    // a row and ask Whole() once at the end.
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
        // The size comes from the file, so it is held against the limit and against what is left
        // before anything is cut off. The result is a view into the payload and lives no longer
        // than its bytes.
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
    // Flag bits other than the lowest are refused rather than ignored. A stored size with its top
    // bit set turns negative in the conversion and is refused too.
    if (!fields.Whole() || flags > 1 || base.size < 0) {
        return std::nullopt;
    }
    // A copy of the bytes: the base outlives the payload, which is only a view.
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
    // The fields are still wide integers here, so a row of 0xFFFFFFFF is seen as 4294967295 and
    // refused, not taken for -1.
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

// Cut means that the bytes end before the record does, as after a crash in the middle of a write;
// Damaged means that bytes which are there fail a check.
enum class RecordState { Whole, Cut, Damaged };

// The record at `pos`; on Whole, its payload, and `pos` moves past it.
RecordState NextRecord(std::string_view bytes, std::size_t& pos, std::size_t maxPayload,
                       std::string_view& payload) {
    // `pos` must not be past the end of `bytes`. It moves only on Whole, so after a failure it
    // still marks where the bad record starts.
    const std::size_t rest = bytes.size() - pos;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    if (rest < 8) {
        return RecordState::Cut;
    }
    const std::uint32_t length = Load32(p);
    // The length has a CRC of its own, checked before the length is used. Without it a flipped bit
    // could make the record seem to run past the end of the file, and damage would be reported as
    // a cut.
    if (Load32(p + 4) != Crc32c(bytes.substr(pos, 4)) || length > maxPayload) {
        return RecordState::Damaged;
    }
    // A payload of 16 bytes needs 28 in all: 4 for the length, 4 for its check, 16, and 4 for the
    // payload's CRC.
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

// --- Files ---

bool WriteAll(int fd, std::string_view bytes, std::int64_t offset) {
    // pwrite may take only part of the bytes, so the rest is written from where it stopped. The
    // offset is explicit; the descriptor's own file position is neither used nor moved.
    while (!bytes.empty()) {
        const ssize_t done =
            RetryOnSignal([&] { return ::pwrite(fd, bytes.data(), bytes.size(), offset); });
        if (done < 0) {
            return false;
        }
        // No progress without an error would loop forever. It is reported as a full disk, since
        // pwrite leaves errno unset in this case.
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += done;
    }
    return true;
}

// Durable content; a file system that can't sync has nothing to lose here.
bool SyncData(int fd) {
    return RetryOnSignal([&] { return ::fdatasync(fd); }) == 0 || errno == EINVAL || errno == EROFS;
}

// Syncing a file doesn't make its name durable; the directory that holds the name has to be synced
// as well.
bool SyncFolder(const QByteArray& folder) {
    const int fd = RetryOnSignal(
        [&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return false;
    }
    const bool synced =
        RetryOnSignal([&] { return ::fsync(fd); }) == 0 || errno == EINVAL || errno == EROFS;
    // Closing may change errno, and the caller reports the error of the sync.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// Makes the folder and any missing parent, each 0700.
bool MakeFolders(const QByteArray& folder) {
    struct stat info {};
    if (::stat(folder.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    // Makes the parents from the top down: for "/a/b" first "/a", then, with no slash left,
    // "/a/b". The search starts at 1 to pass over the root's slash. EEXIST is no failure, as a
    // parent may be there already or another process may have just made it.
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash < 0) {
            break;
        }
    }
    // EEXIST also comes when the name belongs to something other than a folder, so the result is
    // looked at once more.
    if (::stat(folder.constData(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Reads a whole file from its start, at most `limit` bytes.
bool ReadAll(int fd, std::string& out, std::size_t limit) {
    // A file longer than `limit` is cut there and still counts as read. In a journal the cut then
    // shows up as a bad last record, with the steps before it kept.
    out.clear();
    struct stat info {};
    // The size only saves reallocations; the loop reads until the end of the file, whatever fstat
    // said.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        out.reserve(std::min(static_cast<std::size_t>(info.st_size), limit));
    }
    std::array<char, 65536> buffer;
    for (std::int64_t offset = 0; out.size() < limit;) {
        const std::size_t want = std::min(buffer.size(), limit - out.size());
        const ssize_t done =
            RetryOnSignal([&] { return ::pread(fd, buffer.data(), want, offset); });
        if (done < 0) {
            return false;
        }
        if (done == 0) {
            break;
        }
        out.append(buffer.data(), static_cast<std::size_t>(done));
        offset += done;
    }
    return true;
}

}  // namespace

std::uint32_t Crc32c(std::string_view bytes) {
    // The state starts with all bits set and is inverted at the end, as CRC-32C requires. No bytes
    // at all give 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::optional<JournalBase> BaseOfFile(const QByteArray& path) {
    JournalBase base;
    base.newDictionary = false;
    base.path = path;
    // The journal may be read by a process started in another folder, so a relative path is made
    // absolute before it is stored.
    if (!path.startsWith('/')) {
        char* folder = ::getcwd(nullptr, 0);
        if (!folder) {
            return std::nullopt;
        }
        base.path = QByteArray(folder) + '/' + path;
        std::free(folder);
    }
    const int fd = OpenRegularFile(path.constData());
    if (fd < 0) {
        return std::nullopt;
    }
    bool read = false;
    std::array<char, 1 << 16> buffer;
    // A file that changes while it is hashed is hashed again.
    for (int attempt = 0; attempt < 3 && !read; ++attempt) {
        struct stat before {};
        struct stat after {};
        if (::fstat(fd, &before) != 0) {
            break;
        }
        ByteHash hash;
        // Both the offset of the next read and the count of the bytes hashed so far.
        std::int64_t size = 0;
        ssize_t done;
        while ((done = RetryOnSignal(
                    [&] { return ::pread(fd, buffer.data(), buffer.size(), size); })) > 0) {
            hash.Add(std::string_view(buffer.data(), static_cast<std::size_t>(done)));
            size += done;
        }
        if (done < 0 || ::fstat(fd, &after) != 0) {
            break;
        }
        // The hash counts only when the bytes read match the size both before and after, and the
        // modification time stood still. Otherwise the next attempt starts with a fresh hash;
        // after three there is no base.
        read = size == before.st_size && size == after.st_size &&
               Nanoseconds(before.st_mtim) == Nanoseconds(after.st_mtim);
        base.size = size;
        base.mtimeNs = Nanoseconds(after.st_mtim);
        base.hash = hash.Value();
    }
    ::close(fd);
    return read ? std::optional(base) : std::nullopt;
}

QByteArray JournalFolder() {
    return InterruptedSaveFolder();  // the one folder of the program's state
}

std::optional<std::string> JournalHeaderBytes(const JournalBase& base) {
    // Refuses what ParseBase() would refuse on reading, so that a header once written can be read
    // back.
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
    // Magic and version stand outside the record, so a reader can tell another version before it
    // relies on the record's layout. With a path of 20 bytes the payload is 49, its record 61 and
    // the whole header 73.
    std::string bytes(kMagic);
    Put(bytes, kJournalVersion, 4);
    return bytes + JournalRecordBytes(payload);
}

namespace {

// Appends a step's record to `out`, framed as JournalRecordBytes() frames it; false, and `out`
// as it was, for a step that a journal can't hold.
bool AppendStepRecord(const JournalStep& step, std::string& out) {
    // All checks come before the first byte is appended; this is what leaves `out` untouched on
    // failure.
    if (!ValidStepFields(step.kind, step.page, step.row) ||
        step.before.size() > kMaxJournalEntryBytes || step.after.size() > kMaxJournalEntryBytes) {
        return false;
    }
    const std::size_t start = out.size();
    // The payload is written straight into `out`, so its length is worked out beforehand and must
    // equal what the five fields below append. Entries of 2 and 0 bytes give 14 + 2 = 16.
    Put(out, kStepFixed + step.before.size() + step.after.size(), 4);
    // The CRC is computed before Put() starts to append, so the view into `out` is no longer in
    // use when the string grows and may move.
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

std::string JournalRecordBytes(std::string_view payload) {
    std::string record;
    record.reserve(kRecordOverhead + payload.size());
    Put(record, payload.size(), 4);
    // At this point the record holds the four length bytes and nothing else, so this is the check
    // of the length.
    Put(record, Crc32c(record), 4);
    record.append(payload);
    Put(record, Crc32c(payload), 4);
    return record;
}

std::optional<JournalContents> ReadJournal(std::string_view bytes, QString* problem,
                                           JournalFault* fault) {
    // Used for faults of the header, after which there is no base and so no contents. Both out
    // parameters may be null.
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
    // Only as much of the magic is compared as the file has: "TVG" alone passes here and is
    // reported below as a cut header, while "TXT" is no journal.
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
        // A record whose checksums hold may still carry fields that make no step; it counts as
        // damaged like one with a wrong CRC.
        if (state == RecordState::Whole && !(step = ParseStep(payload))) {
            state = RecordState::Damaged;
        }
        // The first bad record ends the reading, and nothing after it is searched for further
        // steps. What came before is still returned, with the fault noted in the contents.
        if (state != RecordState::Whole) {
            contents.fault =
                state == RecordState::Cut ? JournalFault::LastRecordCut : JournalFault::Damaged;
            // The range runs to the last byte of the file: a damaged record at 150 in a file of
            // 200 bytes is named as 150 to 199. The text for a cut record leaves the numbers out.
            contents.problem = ProblemText(contents.fault, static_cast<std::int64_t>(start),
                                           static_cast<std::int64_t>(bytes.size()) - 1);
            // NextRecord() has already moved past a record that ParseStep() refused; going back
            // keeps that record out of wholeBytes.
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

// --- The writer ---

JournalWriter::JournalWriter(QByteArray folder) : folder_(std::move(folder)) {}

JournalWriter::~JournalWriter() {
    // Closes without unlinking: a journal not taken away by Remove() stays on disk, unlocked, for
    // a later ClaimOrphanJournals().
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool JournalWriter::Fail(int error) {
    error_ = error;
    return false;
}

// A fresh file of a name no other has, locked before anything is written to it. A claimer that
// opens it in the moment before the lock is taken gets an empty file, and the writer another.
bool JournalWriter::Create() {
    if (!MakeFolders(folder_)) {
        return Fail(errno);
    }
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        // The random number is padded to 16 hex digits, so 0x1f gives "journal-000000000000001f".
        // The prefix is what ClaimOrphanJournals() looks for.
        const QByteArray name = QByteArray(kFilePrefix.data(), kFilePrefix.size()) +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                                    .rightJustified(16, '0');
        const QByteArray path = folder_ + '/' + name;
        const int fd = RetryOnSignal([&] {
            return ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0600);
        });
        if (fd < 0) {
            // O_EXCL refuses a name already in use, so no other editor's journal is ever opened
            // here; another number is tried.
            if (errno == EEXIST) {
                continue;
            }
            return Fail(errno);
        }
        if (RetryOnSignal([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
            const int error = errno;
            ::close(fd);
            // A claimer holds the file now. It is left in place for the claimer, and the writer
            // goes on under a new name.
            if (error == EWOULDBLOCK) {
                continue;
            }
            return Fail(error);
        }
        // Exactly 0600, whatever the umask.
        if (::fchmod(fd, 0600) != 0 || !SyncFolder(folder_)) {
            // Kept before unlink and close can overwrite it. The file goes as well, so that a
            // failed start leaves no empty journal behind.
            const int error = errno;
            ::unlink(path.constData());
            ::close(fd);
            return Fail(error);
        }
        fd_ = fd;
        path_ = path;
        return true;
    }
    return Fail(EEXIST);
}

bool JournalWriter::Start(const JournalBase& base) {
    // Cleared first, so that after any failure below Append() refuses steps instead of adding them
    // to an old or missing base.
    started_ = false;
    const std::optional<std::string> header = JournalHeaderBytes(base);
    if (!header) {
        return Fail(EINVAL);
    }
    struct stat info {};
    // A file with no links left has been deleted from the folder; steps written to it would vanish
    // with the process. It is given up, and Create() makes another.
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || info.st_nlink == 0)) {
        ::close(fd_);
        fd_ = -1;
        path_.clear();
    }
    if (fd_ < 0 && !Create()) {
        return false;
    }
    // The same file serves one base after another. It is emptied before the new header goes in,
    // because steps of the old base left behind the header would be read as belonging to the new
    // one.
    if (RetryOnSignal([&] { return ::ftruncate(fd_, 0); }) != 0 || !WriteAll(fd_, *header, 0) ||
        !SyncData(fd_)) {
        const int error = errno;
        // Better empty than a header that might read as another's.
        RetryOnSignal([&] { return ::ftruncate(fd_, 0); });
        return Fail(error);
    }
    end_ = static_cast<std::int64_t>(header->size());
    torn_ = false;
    started_ = true;
    return true;
}

bool JournalWriter::Append(const JournalStep& step) {
    return Append(std::vector<JournalStep>{step});
}

bool JournalWriter::Append(const std::vector<JournalStep>& steps) {
    // Takes the steps all or none: one that doesn't fit the format refuses the whole batch before
    // the file is touched. They share one write and one sync, and have reached the disk when this
    // returns true.
    if (!started_) {
        return Fail(EBADF);
    }
    // The records made in one string of the right size: an import's million steps would
    // otherwise grow it, and copy it, again and again.
    std::size_t bytes = 0;
    for (const JournalStep& step : steps) {
        bytes += kRecordOverhead + kStepFixed + step.before.size() + step.after.size();
    }
    std::optional<std::string> record = std::string();
    record->reserve(bytes);
    for (const JournalStep& step : steps) {
        if (!AppendStepRecord(step, *record)) {
            return Fail(EINVAL);
        }
    }
    // Whatever part of a failed record got in goes, so that this one follows whole ones.
    if (torn_ && RetryOnSignal([&] { return ::ftruncate(fd_, end_); }) != 0) {
        return Fail(errno);
    }
    torn_ = false;
    // end_ moves only after the sync. With end_ at 73, a record of 28 bytes moves it to 101; if
    // the write fails halfway, the file is cut back to 73.
    if (!WriteAll(fd_, *record, end_) || !SyncData(fd_)) {
        const int error = errno;
        // When even the cut fails, the leftover is remembered and the next Append() has to remove
        // it before it writes.
        torn_ = RetryOnSignal([&] { return ::ftruncate(fd_, end_); }) != 0;
        return Fail(error);
    }
    end_ += static_cast<std::int64_t>(record->size());
    return true;
}

void JournalWriter::Remove() {
    // Without an open file only the state is reset. In both cases the next Start() creates a new
    // journal.
    if (fd_ >= 0) {
        // Unlinked before the lock goes, so that no claimer takes the lock of a file still named;
        // the folder synced, so that a power cut can't bring back work already saved.
        ::unlink(path_.constData());
        ::close(fd_);
        fd_ = -1;
        SyncFolder(folder_);
    }
    path_.clear();
    started_ = false;
}

// --- Orphans ---

OrphanJournal::OrphanJournal(OrphanJournal&& other) noexcept {
    *this = std::move(other);
}

OrphanJournal& OrphanJournal::operator=(OrphanJournal&& other) noexcept {
    if (this != &other) {
        // Closes the journal held so far, which also gives up its lock.
        Release();
        path_ = std::move(other.path_);
        // The source must lose the descriptor: two owners would close it twice, and the first
        // close would drop the lock.
        fd_ = std::exchange(other.fd_, -1);
        bytes_ = std::move(other.bytes_);
        contents_ = std::move(other.contents_);
        problem_ = std::move(other.problem_);
        fault_ = other.fault_;
        lastWriteNs_ = other.lastWriteNs_;
        error_ = other.error_;
    }
    return *this;
}

OrphanJournal::~OrphanJournal() {
    Release();
}

bool OrphanJournal::Remove() {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    // Unlinked while still locked, so no other claimer can take it in between. A file already gone
    // is as good as removed; on any other error the journal stays held and Remove() can be tried
    // again.
    if (::unlink(path_.constData()) != 0 && errno != ENOENT) {
        error_ = errno;
        return false;
    }
    Release();
    return true;
}

void OrphanJournal::Release() {
    // Closing gives up the lock but leaves the file, so a journal that wasn't removed can be
    // claimed again later.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::vector<OrphanJournal> ClaimOrphanJournals(const QByteArray& folder) {
    std::vector<OrphanJournal> journals;
    DIR* dir = ::opendir(folder.constData());
    // A folder that can't be opened, as before the first journal was ever made, gives an empty
    // list and no error.
    if (!dir) {
        return journals;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kFilePrefix)) {
            continue;
        }
        // O_NONBLOCK keeps the open from hanging on a FIFO of such a name, and O_NOFOLLOW refuses
        // a symbolic link. What isn't a regular file is dropped below.
        const int fd = RetryOnSignal([&] {
            return ::openat(dirFd, entry->d_name,
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        });
        if (fd < 0) {
            continue;
        }
        // Owns the descriptor from here on, so every `continue` below closes it and lets go of the
        // lock.
        OrphanJournal journal;
        journal.fd_ = fd;
        journal.path_ = folder + '/' + QByteArray(name.data(), static_cast<qsizetype>(name.size()));
        // Filled twice: before the lock to see that it is a regular file, and again under the
        // lock, since the file may have been written or unlinked in between. The second result is
        // compared with what the name stands for now.
        struct stat info {};
        struct stat named {};
        // Held by a live editor or another claimer, or removed (or replaced) after it was listed.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            RetryOnSignal([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0 ||
            ::fstat(fd, &info) != 0 || info.st_nlink == 0 ||
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != info.st_dev || named.st_ino != info.st_ino) {
            continue;
        }
        if (!ReadAll(fd, journal.bytes_, OrphanJournal::kMaxJournalFileBytes)) {
            continue;
        }
        journal.lastWriteNs_ = Nanoseconds(info.st_mtim);
        // A journal with an unreadable header is returned too, without contents but with its
        // problem, so that the caller can name it and remove it.
        journal.contents_ = ReadJournal(journal.bytes_, &journal.problem_, &journal.fault_);
        if (journal.contents_) {
            journal.contents_->lastWriteNs = journal.lastWriteNs_;
        }
        journals.push_back(std::move(journal));
    }
    ::closedir(dir);
    // Oldest work first; equal times are ordered by path, so the order doesn't depend on how the
    // folder lists its files.
    std::sort(journals.begin(), journals.end(), [](const OrphanJournal& a, const OrphanJournal& b) {
        return std::pair(a.lastWriteNs_, a.path_) < std::pair(b.lastWriteNs_, b.path_);
    });
    return journals;
}
