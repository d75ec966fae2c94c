#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>

#include "ByteHash.h"
#include "Dictionary.h"
#include "SystemFile.h"
#include "WordList.h"

// The journal of the work since the last save: a file the editor appends a record to, synced,
// after every command, so that a crash or a kill loses nothing that a command did.
//
// The file, all integers little-endian:
//   "TVGJOURN"  u32 version (2)  record(base)  record(command)...
// A record:
//   u32 length  u32 CRC-32C of the length's 4 bytes  payload[length]  u32 CRC-32C of the payload
// The base's payload:
//   u8 flags (bit 0: a new dictionary; no other bit)  i64 size  i64 mtimeNs  u64 hash
//   u32 path length  path
// A command's payload starts with its kind:
//   Add 0, Change 1, Delete 2, Undo 3, Redo 4:  u8 kind  u8 page (0..5)  u32 row (0..INT_MAX)
//       u32 before's length  before  u32 after's length  after
//     (an Undo or Redo written so says what it did to the dictionary: it took back or did again
//     a step the journal doesn't hold, one from before its base)
//   UndoLast 5, RedoNext 6:  u8 kind  (the journal's own last step taken back, its next one
//     done again)
//   Import 7, ImportUndone 8:  u8 kind  then for each page in turn: u32 count  and that many
//     entries, each u32 length  entry  (added after the page's own, or taken back from its end)
//   Group 9:  u8 kind  u32 count  that many commands, each u32 length  payload (no group)
//     u32 length  the name of the lost session's journal whose work it is
// One command is one record, so that it comes back whole or not at all: a crash or a power cut
// that cuts a record leaves it out, whatever its size; a recovery's steps are one group.
// Each field must fill its payload exactly, so every journal has one spelling and a reader
// gives back exactly what the writer was given. The length's own check tells a damaged length
// from a record that a crash cut short; the magic and the version come before any record, so a
// journal of another version is named, never read by this version's layout.

// What an import adds after each page's own entries.
using ImportedEntries = std::array<WordList, kPageCount>;

// One command of the work, as the history records it: an Add, Change or Delete of one entry, an
// import, an Undo or Redo of the last step, or a group of them.
struct JournalStep {
    enum class Kind : std::uint8_t {
        Add,
        Change,
        Delete,
        Undo,
        Redo,
        UndoLast,
        RedoNext,
        Import,
        ImportUndone,
        Group
    };
    Kind kind = Kind::Add;
    PageIndex page = 0;    // Add, Change, Delete, Undo, Redo
    std::int64_t row = 0;  // the list row the step acts on
    std::string before;    // the entry as it was (empty: none, an insertion)
    std::string after;     // the entry as it becomes (empty: none, a removal)
    // Import, ImportUndone: the entries of each page, never null then.
    std::shared_ptr<const ImportedEntries> entries;
    // Group: its commands, and the file name of the journal they were recovered from.
    std::vector<JournalStep> group;
    QByteArray recoveredFrom;
    // The same command: the same fields, the same entries.
    bool operator==(const JournalStep& other) const;
};

// The bytes of a command's payload (0 for one a journal can't hold): what its record costs.
std::size_t JournalPayloadBytes(const JournalStep& step);

// The commands the user gave that the steps hold: a group counts its own.
std::size_t JournalCommandCount(const std::vector<JournalStep>& steps);
// The commands whose work stands at the end of the steps, in order: an UndoLast takes the last
// of them back, a RedoNext does the next again, any other command drops those taken back and
// follows the rest; a group's commands count one by one. Empty when the work is back where it
// started (nothing to recover).
std::vector<const JournalStep*> JournalStepsInEffect(const std::vector<JournalStep>& steps);

// What the steps apply to: a file as it was when opened or last saved, or a new dictionary.
struct JournalBase {
    bool newDictionary = true;
    QByteArray path;  // the file's name as the system sees it (absolute)
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;  // modification time, ns since the epoch
    std::uint64_t hash = 0;    // FileFingerprint::hash of the file's bytes
    bool operator==(const JournalBase&) const = default;
};

// The longest entry (before or after) a step may hold, and the longest path of a base.
inline constexpr std::size_t kMaxJournalEntryBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxJournalPathBytes = std::size_t{64} << 10;
inline constexpr std::uint32_t kJournalVersion = 2;

// CRC-32C (Castagnoli: reflected polynomial 0x82F63B78, initial and final xor 0xFFFFFFFF).
std::uint32_t Crc32c(std::string_view bytes);

// The base of a file as it is now (size, time, hash of its bytes); nothing when it can't be
// read. A relative name is taken from the current folder; links are kept as named.
// The fingerprint of its bytes (FingerprintOfFile, on threads for a big file), with `progress`
// told now and then and `cancelled` asked; nothing when cancelled.
std::optional<JournalBase> BaseOfFile(const QByteArray& path,
                                      const std::function<void(double)>& progress = {},
                                      const std::function<bool()>& cancelled = {});
// $XDG_STATE_HOME/tvgedit, or ~/.local/state/tvgedit when XDG_STATE_HOME is unset or empty or
// not absolute (the XDG base-directory rules; Qt 6.4 has no StateLocation).
QByteArray JournalFolder();
// The name of a journal's file without its folder ("journal-…").
QByteArray JournalFileName(const QByteArray& path);

// The bytes the writer writes: the magic, the version and the base's record; one command's
// record. Nothing for what a journal can't hold: a path or an entry past its limit, a kind or page
// out of range, a row below 0 or past INT_MAX, a size below 0, an import's entry that is empty or
// whose word is not of its page's length, a group in a group, a record past 4 GiB.
std::optional<std::string> JournalHeaderBytes(const JournalBase& base);
std::optional<std::string> JournalStepBytes(const JournalStep& step);
// Where a journal's first record after its base ends, from its first bytes (at least its magic,
// version, base and the first record's length); nothing when they don't say. `payloadAt`, when
// given, learns where that record's payload starts (its kind the first byte).
std::optional<std::size_t> JournalFirstRecordEnd(std::string_view head,
                                                 std::size_t* payloadAt = nullptr);
// A payload framed as a record: its length, the length's check, the payload, its CRC.
std::string JournalRecordBytes(std::string_view payload);

// The journal of one running editor: a file of its own in the folder, "journal-" and 16 hex
// digits (the folder created 0700 if missing), mode 0600, held with SystemFile::Lock::Claim for as
// long as the writer lives, so that a free lock means its editor is gone. Closed on exec. A folder
// that is another user's, writable by group or others, or a symbolic link, is never written in:
// Start fails with EPERM and Refusal() says why.
class JournalWriter {
public:
    explicit JournalWriter(QByteArray folder);
    ~JournalWriter();  // closes, leaving the file (a normal exit calls Remove() first)
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // A new file (or the same one, emptied) holding just the base, synced (the folder too, when
    // the file is new); false on failure (Error()), when no step can be appended until a Start
    // succeeds. A file that was deleted behind the writer's back is made anew.
    bool Start(const JournalBase& base);
    // Written and fdatasync-ed before it returns; false on failure (a full disk): the file then
    // holds the whole records before it, and a later Append may succeed. EINVAL for a step that
    // JournalStepBytes() refuses (nothing written), EBADF before a Start has succeeded.
    bool Append(const JournalStep& step);
    // The same with the record as JournalStepBytes() made it.
    bool AppendRecord(std::string_view record);
    // Deletes the file (after a save, New, Open with nothing to keep, or a normal exit) and lets
    // its lock go; the next Start makes a new one.
    void Remove();
    // The file's name; empty before the first Start and after Remove().
    const QByteArray& Path() const { return path_; }
    int Error() const { return error_; }  // errno of the last failure
    // Why the folder was refused, when it was (EPERM), e.g. «папка /x принадлежит другому
    // пользователю»; empty otherwise.
    const QString& Refusal() const { return refusal_; }

private:
    bool Fail(int error);
    bool Create();

    QByteArray folder_;
    QByteArray path_;
    SystemFile file_;
    std::int64_t end_ = 0;  // where the next record goes: the end of the last whole record
    bool started_ = false;
    bool torn_ = false;  // a failed record's bytes may still follow end_
    int error_ = 0;
    QString refusal_;
};

// What kept a journal from being read whole.
enum class JournalFault : std::uint8_t {
    None,
    Empty,          // no bytes at all (an editor that died before writing its base)
    NotAJournal,    // no journal's magic
    OtherVersion,   // the magic, with another version
    HeaderCut,      // the magic, version or base cut short
    HeaderDamaged,  // the base's record fails its checks
    LastRecordCut,  // the last step's record cut short: a crash while it was written
    Damaged,        // a step's record fails its checks; it and all after it are left out
};

// A journal read back: its base and its whole steps, in order, and what could not be read.
// The reader checks the form of each record, not that the steps fit the dictionary: rows and
// entries are for the caller to check against the lists before applying them.
struct JournalContents {
    JournalBase base;
    std::vector<JournalStep> steps;
    std::int64_t lastWriteNs = 0;  // the file's modification time (0 from ReadJournal())
    std::int64_t wholeBytes = 0;   // the bytes read, from the start: the header and whole steps
    // Empty when the whole file was read; else a Russian sentence naming what was left out,
    // e.g. «последняя запись оборвана», «повреждены байты с 1234 по 2000» (offsets from 0, the
    // last byte included).
    QString problem;
    JournalFault fault = JournalFault::None;
};

// Reads a journal's bytes; nothing when not even the base can be read (empty, not a journal,
// another version, a damaged header), with the reason in `problem` and `fault`. Never reads or
// allocates past the bytes given, whatever they claim.
std::optional<JournalContents> ReadJournal(std::string_view bytes, QString* problem = nullptr,
                                           JournalFault* fault = nullptr);

struct OrphanScan;

// A journal left by an editor that is gone: claimed (its lock taken, so that no other editor
// offers it at the same time) until released or removed. Its base is read when it is claimed;
// the rest of it only when it is first asked for (Bytes(), Contents(), Problem(), Fault()), so
// that a folder of thousands of journals costs no more than their headers before the first
// question.
class OrphanJournal {
public:
    OrphanJournal(OrphanJournal&& other) noexcept;
    OrphanJournal& operator=(OrphanJournal&& other) noexcept;
    OrphanJournal(const OrphanJournal&) = delete;
    OrphanJournal& operator=(const OrphanJournal&) = delete;
    ~OrphanJournal();  // Release()

    const QByteArray& Path() const { return path_; }
    // The file's bytes as claimed (at most kMaxJournalFileBytes of them); read when first asked
    // for while it is claimed, and kept.
    const std::string& Bytes() const;
    // What they read as; nothing when not even the base could be read. Read when first asked
    // for while it is claimed (after that, a journal of which nothing was asked reads as nothing):
    // the bytes are not kept. A read error part way gives the whole records before it, and
    // names where it came as a Damaged journal's problem.
    const std::optional<JournalContents>& Contents() const;
    // Why not all of it was read (empty when it was), and what kind of fault.
    const QString& Problem() const;
    JournalFault Fault() const;
    std::int64_t LastWriteNs() const { return lastWriteNs_; }

    // The journal whose work this one's first command brings back (a recovery's group, whole),
    // without reading the rest of it; empty when none.
    QByteArray RecoveredFrom() const;

    // Deletes the file and lets the claim go; false (errno in Error()) when it stays.
    bool Remove();
    // Lets the claim go, leaving the file for a later editor.
    void Release();
    int Error() const { return error_; }

    // The most of a journal's file that is read; past it the journal reads as cut.
    static constexpr std::size_t kMaxJournalFileBytes = std::size_t{1} << 30;

private:
    friend OrphanScan ScanOrphanJournals(const QByteArray& folder);
    OrphanJournal() = default;
    void Read() const;

    QByteArray path_;
    SystemFile file_;
    std::int64_t lastWriteNs_ = 0;
    int error_ = 0;
    // Read on demand: the bytes, and what they read as (set at the claim when the base can't be
    // read).
    mutable bool bytesRead_ = false;
    mutable std::string bytes_;
    mutable bool read_ = false;
    mutable std::optional<JournalContents> contents_;
    mutable QString problem_;
    mutable JournalFault fault_ = JournalFault::None;
};

// A journal in the folder that can't be read: its name, and why («это не журнал tvgedit»,
// «заголовок журнала повреждён», «не обычный файл», the system's reason).
struct UnreadableJournal {
    QByteArray path;
    QString reason;
};

// What a look at the journals' folder found.
struct OrphanScan {
    // The journals ("journal-*", regular files) that no running editor holds, oldest (by
    // modification time) first, each claimed. Journals of any fault are among them, so that the
    // caller decides: remove an empty one or one that is no journal, keep one of another version
    // for the editor that wrote it.
    std::vector<OrphanJournal> journals;
    // By name: the claimed ones whose base can't be read (no journal, a header cut or damaged;
    // they are among `journals` too), and those that can't be claimed at all (a FIFO or a folder
    // of a journal's name, a file the system won't open or read), which are left as they are.
    std::vector<UnreadableJournal> unreadable;
    // What is not trusted with the work, each a sentence that says why, as ssh refuses a key file
    // that others can write: a folder that is another user's, writable by group or others, or a
    // symbolic link (then nothing in it is looked at) («Папка … принадлежит другому
    // пользователю: …»), and such journals in a trusted folder. None of them is read or claimed.
    std::vector<QString> refused;
    // Journals left for a later start: more than the file descriptors this process may hold.
    std::size_t deferred = 0;

    // The one message for all of the above: the refusals, the unreadable journals (the first ten
    // named, with «и ещё N»), the deferred count; empty when there is nothing to say.
    QString Message() const;
};

OrphanScan ScanOrphanJournals(const QByteArray& folder);
// ScanOrphanJournals(folder).journals.
std::vector<OrphanJournal> ClaimOrphanJournals(const QByteArray& folder);
