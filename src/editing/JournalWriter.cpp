#include "Journal.h"

#include <cerrno>

#include <QRandomGenerator>

#include "FileFingerprint.h"
#include "JournalFiles.h"
#include "SafeFile.h"

using namespace journal_files;

namespace {

constexpr std::string_view kFilePrefix = "journal-";
constexpr int kCreateAttempts = 16;

}  // namespace

std::optional<JournalBase> BaseOfFile(const QByteArray& path,
                                      const std::function<void(double)>& progress,
                                      const std::function<bool()>& cancelled) {
    JournalBase base;
    base.newDictionary = false;
    base.path = path;
    if (!path.startsWith('/')) {
        const QByteArray folder = SystemFile::CurrentFolder();
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        base.path = folder + '/' + path;
    }
    const std::optional<FileFingerprint> bytes = FingerprintOfFile(path, progress, cancelled);
    FileStatus info;
    if (!bytes || !SystemFile::StatusOfPath(path, info, SystemFile::kFollowLink)) {
        return std::nullopt;
    }
    base.size = static_cast<std::int64_t>(bytes->size);
    base.hash = bytes->hash;
    base.mtimeNs = info.mtimeNs;
    return base;
}

QByteArray JournalFileName(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray JournalFolder() {
    return InterruptedSaveFolder();  // the one folder of the program's state
}

// --- The writer ---

JournalWriter::JournalWriter(QByteArray folder) : folder_(std::move(folder)) {}

JournalWriter::~JournalWriter() = default;

bool JournalWriter::Fail(int error) {
    error_ = error;
    return false;
}

// A fresh file of a name no other has, locked before anything is written to it. A claimer that
// opens it in the moment before the lock is taken gets an empty file, and the writer another.
// Made only in a folder that can be trusted, through the folder as judged, so that no rename of
// it in the meantime puts the work elsewhere.
bool JournalWriter::Create() {
    refusal_.clear();
    if (!MakeFolders(folder_)) {
        return Fail(errno);
    }
    const SystemFile dir = OpenTrustedFolder(folder_, refusal_);
    if (!dir.IsOpen()) {
        return Fail(errno);
    }
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const QByteArray name = QByteArray(kFilePrefix.data(), kFilePrefix.size()) +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                                    .rightJustified(16, '0');
        SystemFile file =
            SystemFile::OpenIn(dir, name, SystemFile::kReadWrite | SystemFile::kCreateNew, 0600);
        if (!file.IsOpen()) {
            if (errno == EEXIST) {
                continue;
            }
            return Fail(errno);
        }
        if (!file.TryLock(SystemFile::Lock::Claim)) {
            if (errno == EAGAIN) {
                continue;
            }
            return Fail(errno);
        }
        // A claimer that took the lock first may have removed it as empty.
        FileStatus info;
        if (!file.Status(info)) {
            return Fail(errno);
        }
        if (info.links == 0) {
            continue;
        }
        // Exactly 0600, whatever the umask.
        if (!file.SetMode(0600) || !dir.SyncNames()) {
            const int error = errno;
            dir.Remove(name);
            return Fail(error);
        }
        file_ = std::move(file);
        path_ = folder_ + '/' + name;
        return true;
    }
    return Fail(EEXIST);
}

bool JournalWriter::Start(const JournalBase& base) {
    started_ = false;
    const std::optional<std::string> header = JournalHeaderBytes(base);
    if (!header) {
        return Fail(EINVAL);
    }
    FileStatus info;
    if (file_.IsOpen() && (!file_.Status(info) || info.links == 0)) {
        file_.Close();
        path_.clear();
    }
    if (!file_.IsOpen() && !Create()) {
        return false;
    }
    if (!file_.Truncate(0) || !file_.WriteAt(*header, 0) || !file_.SyncData()) {
        const int error = errno;
        // Better empty than a header that might read as another's.
        file_.Truncate(0);
        return Fail(error);
    }
    end_ = static_cast<std::int64_t>(header->size());
    torn_ = false;
    started_ = true;
    return true;
}

bool JournalWriter::Append(const JournalStep& step) {
    if (!started_) {
        return Fail(EBADF);
    }
    const std::optional<std::string> record = JournalStepBytes(step);
    if (!record) {
        return Fail(EINVAL);
    }
    return AppendRecord(*record);
}

bool JournalWriter::AppendRecord(std::string_view record) {
    if (!started_) {
        return Fail(EBADF);
    }
    // Whatever part of a failed record got in goes, so that this one follows whole ones.
    if (torn_ && !file_.Truncate(end_)) {
        return Fail(errno);
    }
    torn_ = false;
    if (!file_.WriteAt(record, end_) || !file_.SyncData()) {
        const int error = errno;
        torn_ = !file_.Truncate(end_);
        return Fail(error);
    }
    end_ += static_cast<std::int64_t>(record.size());
    return true;
}

void JournalWriter::Remove() {
    if (file_.IsOpen()) {
        // Unlinked before the lock goes, so that no claimer takes the lock of a file still named;
        // the folder synced, so that a power cut can't bring back work already saved.
        SystemFile::RemoveFile(path_);
        file_.Close();
        SyncFolder(folder_);
    }
    path_.clear();
    started_ = false;
}
