/*
 * Finds journals of unsaved work left in a folder, claims them with a lock and reads them on
 * demand for recovery. ScanOrphanJournals lists the folder, takes files oldest first and parses
 * just the start of a claimed one; what it can't use goes into lists that OrphanScan::Message
 * turns into text. A claimed journal is an OrphanJournal, which holds the open, locked file until
 * Release or Remove. The full parse waits for the first call of Contents, Problem or Fault and is
 * then kept, so those must come before the file is closed.
 */
#include "Journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <QFile>
#include <QStringList>

#include "JournalFiles.h"
#include "SafeFile.h"

using namespace journal_files;

namespace {

// The same prefix that JournalWriter::Create gives its files: change one without the other and
// written journals are no longer found.
constexpr std::string_view kFilePrefix = "journal-";
// What is read of a journal when it is claimed: enough for the base of most, and past the
// longest base (a path of kMaxJournalPathBytes) when the first part cuts it.
constexpr std::size_t kFirstHeaderBytes = 4096;
constexpr std::size_t kHeaderBytes = kMaxJournalPathBytes + 4096;
// File descriptors left to the rest of the editor (opening the recovered file, its threads)
// while the journals are claimed.
constexpr std::int64_t kSpareDescriptors = 128;
// The most unreadable journals and refusals a message names.
constexpr std::size_t kNamedInMessage = 10;

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Capitalized(QString text) {
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

// The first of `named`, one a line, then «и ещё N» for the rest of `total`.
QString Listed(const std::vector<QString>& named, std::size_t total) {
    QString out;
    for (const QString& text : named) {
        out += u'\n' + text;
    }
    // With 13 in total and 10 named, the list ends in «и ещё 3.».
    if (total > named.size()) {
        out += QStringLiteral("\nи ещё ") + QString::number(total - named.size()) + u'.';
    }
    return out;
}

}  // namespace

// --- Orphans ---

OrphanJournal::OrphanJournal(OrphanJournal&& other) noexcept {
    *this = std::move(other);
}

// Whatever journal this object held is let go first, still on disk. Without the self check, a move
// onto itself would close its own file and lose the claim.
OrphanJournal& OrphanJournal::operator=(OrphanJournal&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        lastWriteNs_ = other.lastWriteNs_;
        error_ = other.error_;
        bytesRead_ = other.bytesRead_;
        bytes_ = std::move(other.bytes_);
        read_ = other.read_;
        contents_ = std::move(other.contents_);
        problem_ = std::move(other.problem_);
        fault_ = other.fault_;
    }
    return *this;
}

OrphanJournal::~OrphanJournal() {
    Release();
}

// Read once and cached, so the reference stays good for later calls. If the file was closed before
// the first call, the result is empty.
const std::string& OrphanJournal::Bytes() const {
    if (!bytesRead_ && file_.IsOpen()) {
        bytesRead_ = true;
        ReadAll(file_, bytes_, kMaxJournalFileBytes);  // on a read error, the bytes before it
    }
    return bytes_;
}

// Runs at most once. After Release it does nothing, so a journal closed unread has no contents.
// Bytes already cached by Bytes() are parsed as they are; otherwise they go into a local buffer,
// freed on return, and just the parsed steps stay in memory.
void OrphanJournal::Read() const {
    if (read_ || !file_.IsOpen()) {
        return;
    }
    read_ = true;
    std::string own;
    bool whole = true;
    int error = 0;
    if (!bytesRead_) {
        whole = ReadAll(file_, own, kMaxJournalFileBytes);
        // Kept at once, since parsing below may change errno before the message is made.
        error = errno;
    }
    const std::string& bytes = bytesRead_ ? bytes_ : own;
    contents_ = ReadJournal(bytes, &problem_, &fault_);
    // A read error outranks what the parser found: the steps before it are still offered, but
    // marked Damaged. If 5000 bytes came in, the message says that bytes from 5000 on can't be
    // read, counting from 0. The contents get their own copy because RecoverLostWork takes the
    // fault and problem from there.
    if (!whole) {
        fault_ = JournalFault::Damaged;
        problem_ = QStringLiteral("байты с ") + QString::number(bytes.size()) +
                   QStringLiteral(" не читаются (") + SystemText(error) + u')';
        if (contents_) {
            contents_->fault = fault_;
            contents_->problem = problem_;
        }
    }
    if (contents_) {
        contents_->lastWriteNs = lastWriteNs_;
    }
}

// Gives the name of the lost journal whose work this one took over, or nothing. It is asked of all
// the orphans before any question, so it avoids the full parse and leaves read_ unset; a later
// Contents() still reads the whole file.
QByteArray OrphanJournal::RecoveredFrom() const {
    const auto from = [](const std::optional<JournalContents>& contents) {
        return contents && !contents->steps.empty() &&
                       contents->steps.front().kind == JournalStep::Kind::Group
                   ? contents->steps.front().recoveredFrom
                   : QByteArray();
    };
    if (read_ || !file_.IsOpen()) {
        return from(contents_);
    }
    // The base and the first record alone: a recovery writes its group first.
    std::string head;
    if (!ReadAll(file_, head, kHeaderBytes)) {
        return {};
    }
    std::size_t payloadAt = 0;
    const std::optional<std::size_t> end = JournalFirstRecordEnd(head, &payloadAt);
    // Only a group names a journal: any other first command (an import of a million entries)
    // is not read.
    if (!end || payloadAt >= head.size() ||
        head[payloadAt] != static_cast<char>(JournalStep::Kind::Group)) {
        return {};
    }
    // A group that ends past the first read is read again up to its end, unless that end is beyond
    // the largest journal accepted.
    if (*end > kMaxJournalFileBytes || (*end > head.size() && !ReadAll(file_, head, *end))) {
        return {};
    }
    return from(ReadJournal(std::string_view(head).substr(0, std::min(*end, head.size()))));
}

const std::optional<JournalContents>& OrphanJournal::Contents() const {
    Read();
    return contents_;
}

const QString& OrphanJournal::Problem() const {
    Read();
    return problem_;
}

JournalFault OrphanJournal::Fault() const {
    Read();
    return fault_;
}

// The name goes while the lock is still held, so no other claimer can take the file in between. A
// file already gone counts as removed. On any other failure the file stays open and claimed.
bool OrphanJournal::Remove() {
    if (!file_.IsOpen()) {
        error_ = EBADF;
        return false;
    }
    if (!SystemFile::RemoveFile(path_) && errno != ENOENT) {
        error_ = errno;
        return false;
    }
    Release();
    return true;
}

// Closing the file gives up the claim and leaves the journal on disk for a later start. The path
// and anything already parsed remain usable.
void OrphanJournal::Release() {
    file_.Close();
}

QString OrphanScan::Message() const {
    QStringList parts;
    if (refused.size() == 1) {
        parts << refused.front();
    } else if (!refused.empty()) {
        const std::size_t named = std::min(refused.size(), kNamedInMessage);
        parts << QStringLiteral("Не используются (всего ") + QString::number(refused.size()) +
                     QStringLiteral("):") +
                     Listed(std::vector<QString>(refused.begin(), refused.begin() + named),
                            refused.size());
    }
    if (unreadable.size() == 1) {
        parts << QStringLiteral("Журнал несохранённой работы ") +
                     QFile::decodeName(unreadable.front().path) + QStringLiteral(" не читается: ") +
                     unreadable.front().reason + u'.';
    } else if (!unreadable.empty()) {
        std::vector<QString> named;
        for (std::size_t i = 0; i < unreadable.size() && i < kNamedInMessage; ++i) {
            named.push_back(QFile::decodeName(unreadable[i].path) + QStringLiteral(": ") +
                            unreadable[i].reason);
        }
        parts << QStringLiteral("Журналы несохранённой работы не читаются (всего ") +
                     QString::number(unreadable.size()) + QStringLiteral("):") +
                     Listed(named, unreadable.size());
    }
    if (deferred > 0) {
        parts << QStringLiteral("Журналов несохранённой работы больше, чем можно открыть сразу: ") +
                     QString::number(deferred) +
                     QStringLiteral(" из них будут предложены при следующем запуске.");
    }
    return parts.join(u"\n\n"_qs);
}

OrphanScan ScanOrphanJournals(const QByteArray& folder) {
    OrphanScan scan;
    QString refusal;
    const SystemFile dir = OpenTrustedFolder(folder, refusal);
    if (!dir.IsOpen()) {
        // Without a refusal text the scan just comes back empty, and Message() has nothing to say.
        if (!refusal.isEmpty()) {
            scan.refused.push_back(Capitalized(refusal) +
                                   QStringLiteral(": журналы несохранённой работы в ней не "
                                                  "читаются и не пишутся."));
        }
        return scan;
    }
    std::vector<QByteArray> listed;
    if (!dir.List(listed)) {
        return scan;
    }
    const auto pathOf = [&](const QByteArray& name) { return folder + '/' + name; };
    // Asked twice of a file: by name when listed, and again once opened, because the name may have
    // come to mean another file meanwhile.
    const auto refuse = [&](const FileStatus& info, const QByteArray& path) {
        const QString why = Distrust(info, path, false);
        if (!why.isEmpty()) {
            scan.refused.push_back(Capitalized(why) +
                                   QStringLiteral(": он не предлагается для восстановления."));
        }
        return !why.isEmpty();
    };
    // The names, as they are now, oldest first: the claims go to the oldest when they run short.
    std::vector<std::pair<std::int64_t, QByteArray>> names;
    for (const QByteArray& name : listed) {
        FileStatus info;
        if (!name.startsWith(
                QByteArrayView(kFilePrefix.data(), static_cast<qsizetype>(kFilePrefix.size()))) ||
            !dir.StatusOf(name, info) || refuse(info, pathOf(name))) {
            continue;
        }
        if (info.type != FileStatus::Type::Regular) {
            scan.unreadable.push_back({pathOf(name), QStringLiteral("не обычный файл")});
            continue;
        }
        names.emplace_back(info.mtimeNs, name);
    }
    std::sort(names.begin(), names.end());
    const std::int64_t limit =
        SystemFile::OpenFileLimit(static_cast<std::int64_t>(names.size()) + kSpareDescriptors * 2);
    for (const auto& entry : names) {
        const QByteArray& name = entry.second;
        // After the first one put off, the rest are counted without being opened, so those left
        // for the next start are the newest.
        if (scan.deferred > 0) {
            ++scan.deferred;
            continue;
        }
        // Not opened through a link, nor blocking on what took a journal's name since.
        SystemFile file = SystemFile::OpenIn(dir, name, SystemFile::kRead | SystemFile::kNoWait);
        if (!file.IsOpen()) {
            if (errno == EMFILE || errno == ENFILE) {
                ++scan.deferred;
            } else if (errno != ENOENT && errno != ELOOP) {  // else gone since it was listed
                scan.unreadable.push_back({pathOf(name), SystemText(errno)});
            }
            continue;
        }
        OrphanJournal journal;
        journal.file_ = std::move(file);
        journal.path_ = pathOf(name);
        // Few left free: the files open now, this one among them, are near the limit.
        const std::int64_t open = journal.file_.OpenFilesAtLeast();
        // With a limit of 1024, claiming goes on while at most 896 files are open; at 897 this
        // journal is put off, and leaving the loop body closes it. A negative limit or count skips
        // the check.
        if (limit >= 0 && open >= 0 && open + kSpareDescriptors > limit) {
            ++scan.deferred;
            continue;
        }
        // The order matters: type and trust are judged before locking, then the status is taken
        // again under the lock, as the previous holder may have removed the file just before
        // letting go. The last test checks that the name still leads to this very file.
        FileStatus info;
        FileStatus named;
        // Held by a live editor or another claimer, or removed (or replaced) after it was listed.
        if (!journal.file_.Status(info) || info.type != FileStatus::Type::Regular ||
            refuse(info, journal.path_) || !journal.file_.TryLock(SystemFile::Lock::Claim) ||
            !journal.file_.Status(info) || info.links == 0 || !dir.StatusOf(name, named) ||
            !named.SameFile(info)) {
            continue;
        }
        journal.lastWriteNs_ = info.mtimeNs;
        // The base only, for now: what can't even be read so far is known before any question.
        std::string header;
        bool read = ReadAll(journal.file_, header, kFirstHeaderBytes);
        int error = errno;
        JournalFault fault = JournalFault::None;
        QString problem;
        std::optional<JournalContents> contents = ReadJournal(header, &problem, &fault);
        // A full 4096 bytes means the cut may come from our own short read, so more is worth
        // reading. A 300-byte file with a cut header has no more to give.
        if (read && !contents && fault == JournalFault::HeaderCut &&
            header.size() == kFirstHeaderBytes) {
            read = ReadAll(journal.file_, header, kHeaderBytes);
            error = errno;
            contents = ReadJournal(header, &problem, &fault);
        }
        // Dropped from the scan and closed, so the caller can't remove it: the file stays on disk.
        if (!read) {
            scan.unreadable.push_back({journal.path_, SystemText(error)});
            continue;
        }
        // Still handed over, marked as read so that it isn't parsed again: RecoverLostWork
        // releases one of another version and removes the others. When the base does parse, this
        // partial result is discarded and read_ stays false, so the steps are read later.
        if (!contents) {
            journal.read_ = true;
            journal.fault_ = fault;
            journal.problem_ = problem;
            if (fault != JournalFault::Empty && fault != JournalFault::OtherVersion) {
                scan.unreadable.push_back({journal.path_, problem});
            }
        }
        scan.journals.push_back(std::move(journal));
    }
    // Sorted again because the times taken under the lock may differ from the listed ones. Equal
    // times go by path.
    std::sort(scan.journals.begin(), scan.journals.end(),
              [](const OrphanJournal& a, const OrphanJournal& b) {
                  return std::pair(a.lastWriteNs_, a.path_) < std::pair(b.lastWriteNs_, b.path_);
              });
    std::sort(
        scan.unreadable.begin(), scan.unreadable.end(),
        [](const UnreadableJournal& a, const UnreadableJournal& b) { return a.path < b.path; });
    std::sort(scan.refused.begin(), scan.refused.end());
    return scan;
}

// Keeps the claimed journals alone; what was refused, unreadable or deferred is dropped
// unreported.
std::vector<OrphanJournal> ClaimOrphanJournals(const QByteArray& folder) {
    return ScanOrphanJournals(folder).journals;
}
