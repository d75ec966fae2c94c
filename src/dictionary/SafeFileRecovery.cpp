// Finding an interrupted save in place (its copy, its mark, its writer still at work) and
// putting its old content back or dropping the copy.

#include "SafeFileRecovery.h"

#include <cstring>

#include <QFile>

#include "SafeFile.h"
#include "SafeFileTarget.h"

namespace {

// A copy counts only when its owner could have written the file it names: a user who may not
// write a file can't pass off a copy of their own as its old content.
bool Trusted(const FileStatus& copy, const FileStatus& target) {
    // With a target of user 1000 and mode 0644, a copy owned by user 1001 is refused when user
    // 1002 looks; with mode 0666 it is accepted. For a group-writable target the copy must belong
    // to the target's group.
    return copy.owner == SystemFile::EffectiveUser() || copy.owner == 0 ||
           copy.owner == target.owner || (target.mode & FileMode::kOthersWrite) ||
           ((target.mode & FileMode::kGroupWrite) && copy.group == target.group);
}

// Either match is enough. Device and inode find the copy while the target has no mark yet; the
// token finds it when those numbers no longer agree. A token of 0 means no mark, so it must not
// match a header.
bool Names(const CopyHeader& header, const FileStatus& target, std::uint64_t token) {
    return (token != 0 && header.token == token) ||
           (header.device == target.device && header.inode == target.inode);
}

// The copy `name` in `folder`, when it is one of the file `target`: named so beside it and
// trusted (then also unread, where it can't be read), or one whose header names it.
std::optional<FoundCopy> CopyIn(const SystemFile& folder, const QByteArray& name,
                                const FileStatus& target, std::uint64_t token, bool byName) {
    const SystemFile copy =
        SystemFile::OpenIn(folder, name, SystemFile::kRead | SystemFile::kNoWait);
    FileStatus status;
    if (!copy.IsOpen()) {
        // No permission to read is the one open error that can still report a copy, and only under
        // the name beside the target, since the header can't be checked. Type and owner are then
        // taken from the folder entry.
        if (errno != EACCES || !byName || !folder.StatusOf(name, status) ||
            status.type != FileStatus::Type::Regular || !Trusted(status, target)) {
            return std::nullopt;
        }
        // Without a header FindInterruptedSave leaves oldSize at -1, and Recover answers that with
        // NoCopy: such a copy can be reported but not used.
        return FoundCopy{folder.Path() + '/' + name, std::nullopt};
    }
    std::optional<CopyHeader> header;
    // Type and ownership are checked before any content is read.
    if (copy.Status(status) && status.type == FileStatus::Type::Regular &&
        Trusted(status, target)) {
        header = ReadCopyHeader(copy);
    }
    if (!header || !Names(*header, target, token)) {
        return std::nullopt;
    }
    return FoundCopy{folder.Path() + '/' + name, header};
}

// The first copy of `target` among the names of a folder that end in `suffix`.
std::optional<FoundCopy> ScanFolder(const SystemFile& folder, const char* suffix,
                                    const QByteArray& skip, const FileStatus& target,
                                    std::uint64_t token) {
    std::vector<QByteArray> names;
    if (!folder.List(names)) {
        return std::nullopt;
    }
    for (const QByteArray& name : names) {
        // The skipped name has been tried by the caller already. The candidates are opened with
        // byName false, so each has to prove by its header that it belongs to the target; a
        // similar name alone is not enough.
        if (name.endsWith(suffix) && name != skip) {
            if (std::optional<FoundCopy> found = CopyIn(folder, name, target, token, false)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// What the file holds against its copy's header.
InterruptedSave::Contents ContentsOf(const SystemFile& file,
                                     const std::optional<CopyHeader>& header) {
    FileStatus status;
    if (!file.IsOpen() || !file.Status(status)) {
        return InterruptedSave::Contents::Other;
    }
    // Comes before the comparison with the header, so a file that starts with a mark is reported
    // as unfinished whatever its size.
    if (StartsMarked(file, status.size)) {
        return InterruptedSave::Contents::Unfinished;
    }
    std::uint64_t sum = 0;
    // The size is compared first, which spares reading the whole file when it already differs.
    // Without a header the old content can't be recognised, and the answer is Other.
    if (header && status.size == header->size && ChecksumOf(file, 0, status.size, sum) &&
        sum == header->checksum) {
        return InterruptedSave::Contents::Old;
    }
    return InterruptedSave::Contents::Other;
}

}  // namespace

// Returns a closed file on failure and sets error only then. Searching passes create as false, so
// that looking for a copy doesn't make folders.
SystemFile OpenStateFolder(bool create, int& error) {
    const QByteArray path = InterruptedSaveFolder();
    if (create) {
        // Makes each parent in turn: for /home/u/.local/state/tvgedit it tries /home, /home/u,
        // /home/u/.local and so on to the full path. The search starts at 1 to pass over the
        // leading slash. Folders that exist are accepted with the mode they have; 0700 is asked
        // for only where one is made.
        for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
            const QByteArray part = slash < 0 ? path : path.left(slash);
            if (!SystemFile::MakeFolder(part, 0700) && errno != EEXIST) {
                error = errno;
                return {};
            }
            if (slash < 0) {
                break;
            }
        }
    }
    SystemFile folder = SystemFile::OpenFolder(path);
    if (!folder.IsOpen()) {
        error = errno;
        return {};
    }
    FileStatus status;
    if (!folder.Status(status) || status.owner != SystemFile::EffectiveUser()) {
        error = EPERM;  // a folder of another user's can't hold our copies
        return {};
    }
    return folder;
}

// Goes from cheap to costly: two exact names first, then the listing of a folder, and that only
// where the copy could have another name. The first match wins.
std::optional<FoundCopy> FindCopy(const SystemFile& folder, const QByteArray& name,
                                  const FileStatus& target, std::uint64_t token) {
    const QByteArray beside = name + kBesideSuffix;
    if (std::optional<FoundCopy> found = CopyIn(folder, beside, target, token, true)) {
        return found;
    }
    int error = 0;
    // A state folder that is missing or can't be used is no error here; the error code is dropped
    // and the search goes on without it.
    const SystemFile state = OpenStateFolder(false, error);
    std::optional<FoundCopy> found;
    if (state.IsOpen()) {
        found = CopyIn(state, StateName(target.device, target.inode), target, token, false);
    }
    // With several hard links the save may have gone through another name in this folder, so its
    // copy carries that name. For /d/a and /d/b as one file, looking for a must also find b's
    // copy. The token is passed as 0, so here device and inode alone decide.
    if (!found && target.links > 1) {
        found = ScanFolder(folder, kBesideSuffix, beside, target, 0);
    }
    // The name in the state folder is built from device and inode, so a copy made under other
    // numbers isn't found by name. The token in the mark still leads to it, which is why this scan
    // needs a marked file.
    if (!found && token != 0 && state.IsOpen()) {
        found = ScanFolder(state, kStateSuffix, {}, target, token);
    }
    return found;
}

QByteArray InterruptedSaveFolder() {
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    // Any value that is not an absolute path, an empty one included, falls through to the home
    // folder.
    if (state.startsWith('/')) {
        return state + "/tvgedit";
    }
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) {
        home = SystemFile::HomeFolderOfUser();
    }
    // Avoids a double slash: "/home/u/" becomes "/home/u", and a home of "/" becomes empty, giving
    // "/.local/state/tvgedit".
    if (home.endsWith('/')) {
        home.chop(1);
    }
    return home + "/.local/state/tvgedit";
}

std::optional<InterruptedSave> FindInterruptedSave(const QByteArray& path) {
    SaveTarget target;
    int error = 0;
    const SafeFileWriter::Failure failure = ResolveSaveTarget(path, false, target, error);
    // A path that can't be resolved, or names nothing, is reported like a file without an
    // interrupted save; the error is not passed on.
    if (failure != SafeFileWriter::Failure::None || !target.exists) {
        return std::nullopt;
    }
    const SystemFile file =
        SystemFile::OpenIn(target.folder, target.name, SystemFile::kRead | SystemFile::kNoWait);
    // Takes the status from the open file, so that device and inode belong to the file whose mark
    // is read. A file that can't be opened keeps the status found while resolving, and the search
    // for its copy still goes on.
    if (file.IsOpen() &&
        (!file.Status(target.status) || target.status.type != FileStatus::Type::Regular)) {
        return std::nullopt;
    }
    InterruptedSave save;
    save.path = path;
    save.running = file.ChangeUnderWay();
    const std::uint64_t token = MarkToken(file);
    const std::optional<FoundCopy> copy =
        FindCopy(target.folder, target.name, target.status, token);
    if (copy) {
        save.copy = copy->path;
        if (copy->header) {
            // Recover compares these three numbers with the copy's header later, to notice a copy
            // that was replaced in the meantime.
            save.oldSize = copy->header->size;
            save.device = copy->header->device;
            save.inode = copy->header->inode;
            save.token = copy->header->token;
        }
        save.contents = ContentsOf(file, copy->header);
    } else if (token != 0) {
        // The mark proves that a save was cut short, even though the old content can't be found.
        save.contents = InterruptedSave::Contents::Unfinished;
        save.token = token;
    } else if (save.running) {
        save.contents = InterruptedSave::Contents::Old;  // its copy is still being made
    } else {
        return std::nullopt;
    }
    return save;
}

namespace {

// The common part of restoring and discarding: the copy and the file as found, the file locked
// against writers; then `act` on them.
template <typename Act>
RecoveryResult Recover(const InterruptedSave& save, bool write, Act act) {
    using Failure = RecoveryResult::Failure;
    const auto failed = [](Failure failure, int error = 0) {
        return RecoveryResult{false, failure, error};
    };
    // An oldSize of -1 stands for a copy that was found but whose header could not be read.
    if (save.copy.isEmpty() || save.oldSize < 0) {
        return failed(Failure::NoCopy);
    }
    const SystemFile copy = SystemFile::Open(save.copy, SystemFile::kRead | SystemFile::kNoWait);
    if (!copy.IsOpen()) {
        // A copy that is gone has changed since it was found; one that is there but can't be
        // opened counts as no copy.
        return failed(errno == ENOENT ? Failure::Changed : Failure::NoCopy, errno);
    }
    const std::optional<CopyHeader> header = ReadCopyHeader(copy);
    // A header that no longer parses is damage; a valid one with other numbers belongs to another
    // save.
    if (!header || header->device != save.device || header->inode != save.inode ||
        header->token != save.token) {
        return failed(header ? Failure::Changed : Failure::Damaged);
    }
    SaveTarget found;
    int error = 0;
    // The path is resolved afresh, since time may have passed since the search and the name may
    // now lead elsewhere.
    if (ResolveSaveTarget(save.path, false, found, error) != SafeFileWriter::Failure::None ||
        !found.exists) {
        return failed(Failure::Changed, error);
    }
    SystemFile target = SystemFile::OpenIn(
        found.folder, found.name,
        (write ? SystemFile::kReadWrite : SystemFile::kRead) | SystemFile::kNoWait);
    found.folder.Close();
    FileStatus status;
    if (!target.IsOpen()) {
        return failed(Failure::System, errno);
    }
    // The name alone is not enough: the open file must be the one the header names, or hold its
    // mark, before old content may be written into it.
    if (!target.Status(status) || status.type != FileStatus::Type::Regular ||
        !Names(*header, status, MarkToken(target))) {
        return failed(Failure::Changed);
    }
    // EAGAIN means that another process holds a conflicting lock. Other locking errors don't stop
    // the work. The lock is taken before act runs, and target stays open until after the copy is
    // removed.
    if (!target.TryLock(write ? SystemFile::Lock::Change : SystemFile::Lock::Look) &&
        errno == EAGAIN) {
        return failed(Failure::Running);
    }
    RecoveryResult result = act(target, copy, *header);
    if (result.ok) {
        // The copy goes only now, and for good.
        const qsizetype slash = save.copy.lastIndexOf('/');
        // For "/home/u/a.tvgedit-backup" this is "/home/u"; for a copy directly in the root the
        // part before the slash would be empty, so "/" is used.
        const QByteArray folder = slash <= 0 ? QByteArray("/") : save.copy.left(slash);
        if (!SystemFile::RemoveFile(save.copy)) {
            result = failed(Failure::System, errno);
        } else {
            // A failed sync doesn't change the result: the work on the file is done, and a copy
            // whose name came back after a power cut can be found again.
            SyncFolderNames(SystemFile::OpenFolder(folder));
        }
    }
    return result;
}

}  // namespace

RecoveryResult RestoreInterruptedSave(const InterruptedSave& save) {
    return Recover(
        save, true, [](SystemFile& target, const SystemFile& copy, const CopyHeader& header) {
            using Failure = RecoveryResult::Failure;
            std::uint64_t sum = 0;
            // The whole copy is read and summed before the first write, since writing back
            // destroys what the target holds.
            if (!ChecksumOf(copy, header.offset, header.size, sum) || sum != header.checksum) {
                return RecoveryResult{false, Failure::Damaged, 0};
            }
            // A file that is already back to its old content is left unwritten, which makes a
            // second run harmless. If writing fails, the result is not ok and Recover keeps the
            // copy for another try.
            if (ContentsOf(target, header) != InterruptedSave::Contents::Old &&
                !WriteBack(target, copy, header)) {
                return RecoveryResult{false, Failure::System, errno};
            }
            FileStatus status;
            // Done after the writing, because Linux can clear the setuid and setgid bits when a
            // file is written. A mode that can't be set doesn't make the restoring fail.
            if (target.Status(status) && status.mode != header.mode) {
                target.SetMode(header.mode);
            }
            return RecoveryResult{true, Failure::None, 0};
        });
}

RecoveryResult DiscardInterruptedSave(const InterruptedSave& save) {
    return Recover(save, false,
                   [](SystemFile& target, const SystemFile&, const CopyHeader& header) {
                       using Failure = RecoveryResult::Failure;
                       // The content is looked at again under the lock instead of relying on
                       // save.contents, which may be out of date. While the mark is there,
                       // removing the copy would lose the only whole content.
                       if (ContentsOf(target, header) == InterruptedSave::Contents::Unfinished) {
                           return RecoveryResult{false, Failure::Unfinished, 0};
                       }
                       return RecoveryResult{true, Failure::None, 0};
                   });
}

QString InterruptedSaveMessage(const InterruptedSave& save) {
    // Checked first, because a running save may already have its copy, which must not be presented
    // as left over.
    if (save.running) {
        return QStringLiteral(
                   "Файл %1 сейчас сохраняет другая программа; откройте его, когда она закончит.")
            .arg(QFile::decodeName(save.path));
    }
    if (save.copy.isEmpty()) {
        return QStringLiteral(
                   "Сохранение файла %1 было прервано, и файл записан не до конца; копии его "
                   "прежнего содержимого не найдено.")
            .arg(QFile::decodeName(save.path));
    }
    // Both names go into one arg() call, so a "%2" within the first file name is not taken for a
    // placeholder.
    return QStringLiteral(
               "Сохранение файла %1 было прервано; его прежнее содержимое сохранено в копии %2.")
        .arg(QFile::decodeName(save.path), QFile::decodeName(save.copy));
}

// Tests the same cases in the same order as InterruptedSaveMessage, so both tell the same story;
// the names are not decoded, so one that is not valid text comes out unchanged.
QByteArray InterruptedSaveReason(const InterruptedSave& save) {
    const QByteArray file = '\'' + save.path + '\'';
    if (save.running) {
        return file + " is being saved by another program; try again when it is done";
    }
    if (save.copy.isEmpty()) {
        return "saving " + file +
               " was interrupted and it holds an unfinished save; no copy of its former content "
               "was found";
    }
    return "saving " + file + " was interrupted; its former content is kept in the copy '" +
           save.copy + '\'';
}

QString RecoveryMessage(const RecoveryResult& result) {
    using Failure = RecoveryResult::Failure;
    // There is no default case, so a compiler that checks enum switches can point out a new
    // Failure without a text here.
    switch (result.failure) {
        case Failure::None:
            return {};
        case Failure::NoCopy:
            return QStringLiteral("Копию прежнего содержимого не удалось прочесть.");
        case Failure::Running:
            return QStringLiteral("Файл сейчас сохраняет другая программа.");
        case Failure::Changed:
            return QStringLiteral("Файл или его копия изменились с тех пор, как копия найдена.");
        case Failure::Damaged:
            return QStringLiteral("Копия прежнего содержимого повреждена; файл оставлен как есть.");
        case Failure::Unfinished:
            return QStringLiteral(
                "Файл записан не до конца: копию можно убрать, только вернув прежнее содержимое.");
        case Failure::System:
            // The system's error text comes in the locale's encoding, hence the conversion from
            // local 8-bit.
            return QStringLiteral("Не удалось: %1")
                .arg(QString::fromLocal8Bit(std::strerror(result.error)));
    }
    return {};
}
