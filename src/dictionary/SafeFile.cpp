// The writer itself: finding the target (SafeFileTarget), a fresh file renamed over it or,
// where that can't keep what the target is, the target written in place behind its copy and
// mark (SafeFileCopy). The system's calls are SystemFile's.

#include "SafeFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QFile>

#include "SafeFileCopy.h"
#include "SafeFileRecovery.h"
#include "SafeFileTarget.h"

namespace {

// How often a target replaced between its finding and its locking (by a save that ended then)
// is looked for again before the save counts as busy.
constexpr int kFindAttempts = 10;

// Gives a file made in `folder` (unnamed, or named `temporary`) the name `name`, which must be
// free; false with errno set.
bool InstallName(const SystemFile& file, const SystemFile& folder, QByteArray& temporary,
                 const QByteArray& name) {
    if (temporary.isEmpty()) {
        return folder.GiveName(file, name);
    }
    if (!folder.RenameNoReplace(temporary, name)) {
        return false;
    }
    temporary.clear();
    return true;
}

}  // namespace

SafeFileWriter::SafeFileWriter(QByteArray path, Existing existing)
    : path_(std::move(path)), existing_(existing) {}

SafeFileWriter::~SafeFileWriter() {
    Cancel();
}

bool SafeFileWriter::Fail(Failure failure, int error) {
    if (failure_ == Failure::None) {
        failure_ = failure;
        error_ = error;
    }
    return false;
}

QString SafeFileWriter::Reason() const {
    switch (failure_) {
        case Failure::None:
            return {};
        case Failure::Exists:
            return QStringLiteral("the file exists");
        case Failure::NotRegular:
            return QStringLiteral("it exists and is not a regular file");
        case Failure::UnsafeLink:
            return QStringLiteral(
                "it is a symbolic link of another user in a shared sticky folder; not followed");
        case Failure::LinkLoop:
            return QStringLiteral("too many levels of symbolic links");
        case Failure::InterruptedSave:
            return QStringLiteral("an interrupted save left a copy of its former content, '%1'")
                .arg(QFile::decodeName(copyPath_));
        case Failure::Busy:
            return QStringLiteral("another program is saving it right now");
        case Failure::NoPlaceForCopy:
            return QStringLiteral(
                       "it must be written in place, and a copy of its former content can be "
                       "made neither in its folder nor in '%1' (%2)")
                .arg(QFile::decodeName(copyPath_), QString::fromLocal8Bit(std::strerror(error_)));
        case Failure::System:
            return QString::fromLocal8Bit(std::strerror(error_));
    }
    return {};
}

QString SafeFileWriter::UserReason() const {
    switch (failure_) {
        case Failure::InterruptedSave:
            return QStringLiteral(
                       "Прошлое сохранение этого файла было прервано, и его прежнее содержимое "
                       "хранится в копии %1. Сначала верните его или удалите копию.")
                .arg(QFile::decodeName(copyPath_));
        case Failure::Busy:
            return QStringLiteral("Этот файл сейчас сохраняет другая программа.");
        case Failure::NoPlaceForCopy:
            return QStringLiteral(
                       "Файл нужно записать на месте, но копию его прежнего содержимого некуда "
                       "положить: ни в папку файла, ни в папку %1.")
                .arg(QFile::decodeName(copyPath_));
        default:
            return {};
    }
}

bool SafeFileWriter::FindTarget() {
    for (int attempt = 0;; ++attempt) {
        SaveTarget found;
        int error = 0;
        const Failure failure = ResolveSaveTarget(path_, existing_ == Existing::Keep, found, error);
        folder_ = std::move(found.folder);
        if (failure != Failure::None) {
            return Fail(failure, error);
        }
        name_ = found.name;
        exists_ = found.exists;
        if (!exists_) {
            return true;
        }
        target_ = found.status;
        if (LockTarget()) {
            break;
        }
        if (failure_ != Failure::None) {
            return false;
        }
        if (attempt == kFindAttempts) {
            return Fail(Failure::Busy, EAGAIN);  // replaced again and again: others at work
        }
    }
    // The file's old content must not be written over while an interrupted save's copy of it
    // is pending: the copy would then stand for a content the file no longer had.
    if (const std::optional<FoundCopy> copy =
            FindCopy(folder_, name_, target_, MarkToken(locked_))) {
        copyPath_ = copy->path;
        return Fail(Failure::InterruptedSave, 0);
    }
    // A file of several names is written in place so that every name keeps it, and so is
    // one whose owner or group no fresh file of ours could get.
    inPlace_ = target_.links > 1 ||
               (!SystemFile::IsSuperUser() && (target_.owner != SystemFile::EffectiveUser() ||
                                               !SystemFile::InMyGroups(target_.group)));
    return true;
}

// The writer's lock on the target as found, held until the save ends, whichever way it
// writes: a second writer is refused (Busy) rather than mixing its bytes with ours or renaming
// its file over ours. False without a failure where the name no longer names the file found
// (a save that ended meanwhile replaced it): it is to be found again. A file that can be
// neither read nor written can't be locked, and is replaced unlocked.
bool SafeFileWriter::LockTarget() {
    locked_ = SystemFile::OpenIn(folder_, name_, SystemFile::kReadWrite | SystemFile::kNoWait);
    if (!locked_.IsOpen()) {
        locked_ = SystemFile::OpenIn(folder_, name_, SystemFile::kRead | SystemFile::kNoWait);
    }
    if (!locked_.IsOpen()) {
        return errno != ENOENT && errno != ELOOP;
    }
    if (!locked_.TryLock(SystemFile::Lock::Save) && errno == EAGAIN) {
        return Fail(Failure::Busy, EAGAIN);
    }
    FileStatus locked;
    FileStatus named;
    if (!locked_.Status(locked)) {
        return Fail(Failure::System, errno);
    }
    if (!folder_.StatusOf(name_, named)) {
        return errno == ENOENT ? false : Fail(Failure::System, errno);
    }
    if (locked.type != FileStatus::Type::Regular || !locked.SameFile(target_) ||
        !named.SameFile(locked)) {
        locked_.Close();
        return false;
    }
    target_ = locked;
    return true;
}

bool SafeFileWriter::Open() {
    if (failure_ != Failure::None || file_.IsOpen()) {
        return false;
    }
    if (!FindTarget()) {
        return false;
    }
    if (!inPlace_) {
        if (OpenFresh()) {
            return true;
        }
        if (failure_ != Failure::None) {
            return false;
        }
        inPlace_ = true;  // the fresh file could not take the target's attributes or be made
    }
    return OpenInPlace();
}

// A new file in the target's folder: unnamed where the system allows it, so that a process
// that dies leaves nothing behind. False without a failure when it can't take the target's
// owner, group and mode, or the folder won't take a new file: the caller then writes in place.
bool SafeFileWriter::OpenFresh() {
    // A new file gets the mode any new file would (umask applied); a replacement starts
    // private and gets the target's mode below.
    const std::uint32_t mode = exists_ ? 0600 : 0666;
    file_ = SystemFile::CreateUnnamed(folder_, mode);
    anonymous_ = file_.IsOpen();
    if (!file_.IsOpen()) {
        file_ = SystemFile::CreateTemporary(folder_, "." + name_ + ".tmp-", mode, freshName_);
        if (!file_.IsOpen()) {
            // A file that may be written in a folder that may not: only in place.
            return exists_ && (errno == EACCES || errno == EPERM) ? false
                                                                  : Fail(Failure::System, errno);
        }
    }
    if (exists_ && !GiveTargetsAttributes()) {
        file_.Close();
        if (!freshName_.isEmpty()) {
            folder_.Remove(freshName_);
            freshName_.clear();
        }
        anonymous_ = false;
        return false;
    }
    return true;
}

// The target's owner, group and mode on the fresh file; false when they don't all take.
bool SafeFileWriter::GiveTargetsAttributes() {
    FileStatus status;
    if (!file_.Status(status)) {
        return false;
    }
    if ((status.owner != target_.owner || status.group != target_.group) &&
        !file_.SetOwner(status.owner != target_.owner ? target_.owner : SystemFile::kUnchanged,
                        target_.group)) {
        return false;
    }
    // After the owner: a change of owner clears the set-id bits.
    if (!file_.SetMode(target_.mode) || !file_.Status(status)) {
        return false;
    }
    return status.owner == target_.owner && status.group == target_.group &&
           status.mode == target_.mode;
}

bool SafeFileWriter::OpenInPlace() {
    if (locked_.Writable()) {
        file_ = std::move(locked_);
    } else {
        locked_.Close();  // its shared lock would keep out our own exclusive one
        file_ = SystemFile::OpenIn(folder_, name_, SystemFile::kReadWrite);
        if (!file_.IsOpen()) {
            return Fail(Failure::System, errno);
        }
        FileStatus status;
        if (!file_.Status(status)) {
            return Fail(Failure::System, errno);
        }
        if (status.type != FileStatus::Type::Regular || !status.SameFile(target_)) {
            return Fail(Failure::System, EAGAIN);  // replaced while we looked
        }
    }
    if (!file_.TryLock(SystemFile::Lock::Change) && errno == EAGAIN) {
        return Fail(Failure::Busy, EAGAIN);
    }
    FileStatus status;
    if (!file_.Status(status)) {
        return Fail(Failure::System, errno);
    }
    oldSize_ = status.size;
    return MakeCopy();
}

// The copy of the old bytes, whole and synced before the target is touched: beside it, or in
// the state folder where its folder can't take it (or the name is taken, by a copy of a file
// that was there before).
bool SafeFileWriter::MakeCopy() {
    token_ = SystemFile::RandomToken();  // never 0, which stands for no mark
    const QByteArray beside = name_ + kBesideSuffix;
    FileStatus taken;
    if (!folder_.StatusOf(beside, taken)) {
        if (errno != ENOENT) {
            return Fail(Failure::System, errno);
        }
        if (MakeCopyIn(folder_, beside, false)) {
            return true;
        }
        if (failure_ != Failure::None) {
            return false;
        }
    }
    copyPath_ = InterruptedSaveFolder();
    int error = 0;
    stateFolder_ = OpenStateFolder(true, error);
    if (!stateFolder_.IsOpen()) {
        return Fail(Failure::NoPlaceForCopy, error);
    }
    return MakeCopyIn(stateFolder_, StateName(target_.device, target_.inode), true);
}

// False without a failure when the folder (not the state folder) won't take a new file.
bool SafeFileWriter::MakeCopyIn(const SystemFile& folder, const QByteArray& name,
                                bool stateFolder) {
    const auto failed = [&](int error) {
        DropCopy();
        if (stateFolder) {
            copyPath_ = InterruptedSaveFolder();
            return Fail(Failure::NoPlaceForCopy, error);
        }
        return Fail(Failure::System, error);
    };
    copyFolder_ = &folder;
    copyTemporary_.clear();
    copy_ = SystemFile::CreateUnnamed(folder, 0600);
    if (!copy_.IsOpen()) {
        copy_ = SystemFile::CreateTemporary(folder, "." + name + ".tmp-", 0600, copyTemporary_);
        if (!copy_.IsOpen()) {
            if (!stateFolder && (errno == EACCES || errno == EPERM)) {
                copyFolder_ = nullptr;
                return false;
            }
            return failed(errno);
        }
    }
    if (!stateFolder) {
        // Readable by those who may read the target, and only by them. A group we may not
        // give keeps the copy private: the mode below looks at the group it really has.
        if (!copy_.SetOwner(SystemFile::kUnchanged, target_.group)) {
            errno = 0;
        }
        FileStatus status;
        std::uint32_t mode = 0600;
        if (target_.mode & FileMode::kOthersRead) {
            mode = 0644;
        } else if ((target_.mode & FileMode::kGroupRead) && copy_.Status(status) &&
                   status.group == target_.group) {
            mode = 0640;
        }
        copy_.SetMode(mode);
    }
    CopyHeader header;
    header.device = target_.device;
    header.inode = target_.inode;
    header.size = oldSize_;
    header.token = token_;
    header.mode = target_.mode;
    header.path = folder_.Path() + '/' + name_;
    if (CopyHeaderSize(header) > kMaxCopyHeader) {
        header.path.clear();
    }
    copyOffset_ = static_cast<std::int64_t>(CopyHeaderSize(header));
    CopyChecksum sum;
    if (!CopyBytes(file_, 0, copy_, copyOffset_, oldSize_, &sum)) {
        return failed(errno);
    }
    header.checksum = sum.Value();
    if (!copy_.WriteAt(CopyHeaderBytes(header), 0) || !copy_.SyncData()) {
        return failed(errno);
    }
    if (!InstallName(copy_, folder, copyTemporary_, name)) {
        return failed(errno);
    }
    copyName_ = name;
    copyNamed_ = true;
    copyPath_ = folder.Path() + '/' + name;
    // The copy's name, too, must outlive a crash before the target is touched.
    if (!SyncFolderNames(folder)) {
        return failed(EIO);
    }
    return true;
}

// In place: the target's first bytes become the mark, durably, before any new byte lands.
bool SafeFileWriter::Mark() {
    touched_ = true;
    const std::array<char, kMarkSize> mark = MarkBytes(token_);
    if (!file_.WriteAt(std::string_view(mark.data(), mark.size()), 0) || !file_.SyncData()) {
        return Fail(Failure::System, errno);
    }
    return true;
}

// Closes and removes the copy, or what there is of it.
void SafeFileWriter::DropCopy() {
    copy_.Close();
    if (copyFolder_) {
        if (!copyTemporary_.isEmpty()) {
            copyFolder_->Remove(copyTemporary_);
            copyTemporary_.clear();
        }
        if (copyNamed_) {
            copyFolder_->Remove(copyName_);
            copyNamed_ = false;
            SyncFolderNames(*copyFolder_);
        }
    }
    copyFolder_ = nullptr;
}

bool SafeFileWriter::Write(std::string_view bytes) {
    if (failure_ != Failure::None || !file_.IsOpen() || committed_) {
        return false;
    }
    if (inPlace_) {
        // The first bytes wait for the commit: until then the mark stands in their place.
        const std::size_t take = std::min(bytes.size(), kMarkSize - head_.size());
        head_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        written_ += static_cast<std::int64_t>(take);
        if (bytes.empty()) {
            return true;
        }
        if (!touched_ && !Mark()) {
            return false;
        }
    }
    if (!file_.WriteAt(bytes, written_)) {
        return Fail(Failure::System, errno);
    }
    written_ += static_cast<std::int64_t>(bytes.size());
    return true;
}

bool SafeFileWriter::Commit() {
    if (failure_ != Failure::None || !file_.IsOpen() || committed_) {
        Cancel();
        return false;
    }
    if (inPlace_) {
        if ((!touched_ && !Mark()) || !file_.Truncate(written_) || !file_.SyncData() ||
            !file_.WriteAt(head_, 0) || !file_.SyncData()) {
            Fail(Failure::System, errno);
            Cancel();
            return false;
        }
        // A write by another than root may have cleared set-id bits; put them back if we may.
        FileStatus status;
        if (file_.Status(status) && status.mode != target_.mode) {
            file_.SetMode(target_.mode);
        }
        committed_ = true;
        DropCopy();  // while the lock is held: no reader sees the copy without its writer
        file_.Close();
        stateFolder_.Close();
        folder_.Close();
        return true;
    }
    if (!file_.SyncData()) {
        Fail(Failure::System, errno);
        Cancel();
        return false;
    }
    if (exists_) {
        // The writing itself may have cleared set-id bits.
        FileStatus status;
        if (!file_.Status(status) || (status.mode != target_.mode &&
                                      (!file_.SetMode(target_.mode) || !file_.Status(status) ||
                                       status.mode != target_.mode))) {
            Fail(Failure::System, EPERM);
            Cancel();
            return false;
        }
    }
    if (anonymous_) {
        // Only a name can be renamed: link the file in, under a name of its own unless the
        // target's name must be free, where linking to it fails if the name is taken.
        const bool direct = existing_ == Existing::Keep;
        if (direct) {
            freshName_ = name_;
        }
        bool linked = false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (!direct) {
                freshName_ = SystemFile::RandomName("." + name_ + ".tmp-");
            }
            linked = folder_.GiveName(file_, freshName_);
            if (linked || errno != EEXIST || direct) {
                break;
            }
        }
        if (!linked) {
            const int error = errno;
            freshName_.clear();
            Fail(error == EEXIST ? Failure::Exists : Failure::System, error);
            Cancel();
            return false;
        }
        anonymous_ = false;
        if (direct) {
            freshName_.clear();
            return Installed();
        }
    }
    const bool renamed = existing_ == Existing::Keep ? folder_.RenameNoReplace(freshName_, name_)
                                                     : folder_.Rename(freshName_, name_);
    if (!renamed) {
        const int error = errno;
        Fail(error == EEXIST ? Failure::Exists : Failure::System, error);
        Cancel();
        return false;
    }
    freshName_.clear();
    return Installed();
}

// The new file has its name: the rest is making that durable. The target's lock goes last.
bool SafeFileWriter::Installed() {
    file_.Close();
    committed_ = true;
    const bool synced = SyncFolderNames(folder_);
    folder_.Close();
    locked_.Close();
    return synced || Fail(Failure::System, EIO);
}

void SafeFileWriter::Cancel() {
    if (committed_) {
        folder_.Close();
        locked_.Close();
        return;
    }
    if (inPlace_ && copy_.IsOpen()) {
        CopyHeader header;
        header.size = oldSize_;
        header.token = token_;
        header.offset = copyOffset_;
        // The old bytes back from the copy; the copy goes only once they are back. Where that
        // fails, the copy stays, by its name, as the way back to the old content.
        if (!touched_ || (copyNamed_ && WriteBack(file_, copy_, header))) {
            DropCopy();
        } else {
            copy_.Close();
        }
    }
    file_.Close();
    if (!freshName_.isEmpty() && folder_.IsOpen()) {
        folder_.Remove(freshName_);
        freshName_.clear();
    }
    stateFolder_.Close();
    folder_.Close();
    locked_.Close();
    if (failure_ == Failure::None) {
        failure_ = Failure::System;
        error_ = ECANCELED;
    }
}
