#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "SystemFile.h"  // RetryOnSignal, OpenRegularFile

// Writes a file so that, whatever fails and whenever the process dies (killed, or the power
// cut), the name holds the whole new content, durably on disk, or the old content as it was;
// only a save in place (below) cut short leaves instead a file that this project's readers
// refuse to read, naming the copy of its old content, which RestoreInterruptedSave puts back.
// The one writer of every file the project writes.
//
// The file name is taken as the bytes the system sees, so any name can be written.
//
// Where the target exists:
// - only a regular file, or a symbolic link to one, is replaced; anything else is refused;
// - a symbolic link is followed as Linux's fs.protected_symlinks would follow it: in a sticky
//   world-writable folder (such as /tmp) only a link of the user's own or of the folder's owner;
// - the new content is written to a fresh file beside the target, given the target's owner,
//   group and every mode bit, synced, and renamed over it; the folder is synced after;
// - where the process can't give a fresh file the target's owner, group or mode (another user's
//   file in a group folder, a setgid bit the kernel won't set), may not create one in the
//   target's folder, or the target has more than one hard link, the file is written in place,
//   which can't be atomic. Then, holding a lock on the target that readers see:
//   1. its old bytes are copied, with a header naming the target (device, inode, path, mode,
//      size) and a checksum of those bytes, to a copy that is synced and only then given its
//      name: "NAME.tvgedit-backup" beside the target or, where its folder can't take it,
//      "DEVICE-INODE.backup" in $XDG_STATE_HOME/tvgedit/ (~/.local/state/tvgedit/, made 0700);
//      where neither can be made, the save fails with Failure::NoPlaceForCopy, nothing changed;
//   2. the target's first 16 bytes become a mark of an unfinished save (a NUL, "TVGSAVE", a
//      token the copy also holds), synced: no reader takes the file for a dictionary from here;
//   3. the rest of the new bytes are written after the mark, the file cut to its new size and
//      synced; then the first 16 bytes take their place over the mark, synced;
//   4. the copy is removed (the lock is still held, so no reader sees a copy without its
//      writer), and its folder synced.
//   On any failure the old bytes are written back the same way (mark first, its place last)
//   and the copy removed; it stays only if even that fails. A process that dies on the way
//   leaves the copy, which FindInterruptedSave finds and ReadDictionaryFile and tvgtool refuse
//   to read past. A reader that can't see the copy (another user, whose state folder is not
//   the saver's; another name of the file in another folder) still finds the mark while the
//   file is unfinished, and a dictionary file with the mark has no header for any reader. The
//   mark is one write of 16 bytes at the file's start, within one disk sector.
// - a save of an existing file holds a lock on it from Open() to the end (SystemFile's
//   Lock::Save, which readers don't see; a save in place holds Lock::Change besides, which they
//   do), however it writes: one writer of a file at a time. A save is refused with
//   Failure::Busy while another process saves the target, either way, or restores it, and
//   with Failure::InterruptedSave while an interrupted save's copy of it is pending.
class SafeFileWriter {
public:
    enum class Existing {
        Replace,  // replace a file that exists
        Keep,     // fail with Failure::Exists if the name exists, also if it comes into being
                  // while the file is written; a symbolic link is not followed then
    };
    enum class Failure {
        None,
        Exists,           // Existing::Keep and the name exists
        NotRegular,       // the target exists and is no regular file (a device, FIFO, folder…)
        UnsafeLink,       // a link that fs.protected_symlinks would not follow
        LinkLoop,         // too many symbolic links
        InterruptedSave,  // an interrupted save's copy of the target is pending: see CopyPath()
        Busy,             // another process is saving the target (or restoring it)
        NoPlaceForCopy,   // in place, and neither beside the target nor in the state folder can
                          // the copy be made; Error() tells why the state folder could not
        System,           // a system call failed: see Error()
    };

    SafeFileWriter(QByteArray path, Existing existing);
    ~SafeFileWriter();  // Cancel() unless committed
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Finds the target and prepares the writing; false on failure.
    bool Open();
    // Appends bytes; false on failure, after which nothing more is written.
    bool Write(std::string_view bytes);
    // Makes the written content the file's, durably; false on failure, when the old file (or
    // no file) stays.
    bool Commit();
    // Drops what was written; the old file (or no file) stays.
    void Cancel();

    Failure GetFailure() const { return failure_; }
    int Error() const { return error_; }  // errno of a Failure::System or NoPlaceForCopy
    // What went wrong, in English, for a command-line message ("no such file or directory").
    QString Reason() const;
    // What went wrong, in Russian, for the failures the user can do something about
    // (InterruptedSave, Busy, NoPlaceForCopy); empty for the others.
    QString UserReason() const;
    // Failure::InterruptedSave: the pending copy; Failure::NoPlaceForCopy: the state folder.
    const QByteArray& CopyPath() const { return copyPath_; }
    // True when the save went in place (known after Open()).
    bool InPlace() const { return inPlace_; }

private:
    bool Fail(Failure failure, int error);
    bool FindTarget();
    bool LockTarget();
    bool OpenFresh();
    bool OpenInPlace();
    bool MakeCopy();
    bool MakeCopyIn(const SystemFile& folder, const QByteArray& name, bool stateFolder);
    bool Mark();
    void DropCopy();
    bool GiveTargetsAttributes();
    bool Installed();

    QByteArray path_;
    Existing existing_;
    Failure failure_ = Failure::None;
    int error_ = 0;

    SystemFile folder_;  // the target's folder
    QByteArray name_;    // the target's name in that folder
    bool exists_ = false;
    FileStatus target_;  // what the target was when found
    // The target, holding the writer's lock, while a fresh file is made to replace it (in
    // place, file_ holds the lock).
    SystemFile locked_;

    SystemFile file_;         // the fresh file, or the target itself when in place
    bool anonymous_ = false;  // the fresh file is unnamed until committed
    QByteArray freshName_;    // the fresh file's name in the folder, when it has one
    bool inPlace_ = false;
    // In place: the copy of the old bytes, its folder and name there, and where it is.
    SystemFile copy_;
    const SystemFile* copyFolder_ = nullptr;  // &folder_ or &stateFolder_
    SystemFile stateFolder_;
    QByteArray copyName_;
    QByteArray copyTemporary_;  // its name while it is written, where it can't be unnamed
    QByteArray copyPath_;
    bool copyNamed_ = false;       // the copy has its name: it stands for the old content
    std::int64_t copyOffset_ = 0;  // where the old bytes start in the copy
    std::uint64_t token_ = 0;
    std::string head_;  // in place: the first bytes, held back until the commit
    std::int64_t oldSize_ = 0;
    std::int64_t written_ = 0;
    bool touched_ = false;  // in place: the target's bytes have changed
    bool committed_ = false;
};

// A save in place whose writer died before it was done (or is still at work): what
// FindInterruptedSave found for a file.
struct InterruptedSave {
    // What the file holds now.
    enum class Contents {
        Old,         // its old content, whole: the writer died before it touched the file
        Unfinished,  // the mark of an unfinished save: only the copy holds a whole content
        Other,       // neither: most likely the whole new content, the writer having died
                     // between its last byte and the copy's removal
    };
    QByteArray path;  // the file, as asked for
    QByteArray copy;  // the copy of its old content; empty when none was found (another user's
                      // state folder, removed by hand) and the file is unfinished
    Contents contents = Contents::Unfinished;
    bool running = false;       // a writer holds the file's lock: a save is under way now
    std::int64_t oldSize = -1;  // the old content's size, where the copy could be read
    // The copy's header, to know it again.
    std::uint64_t device = 0, inode = 0, token = 0;
};

// Looks for an interrupted save of the file `path` names (as the bytes the system sees; a
// symbolic link followed as SafeFileWriter follows it): a copy of its old content beside it or
// in the state folder that names this very file (by device and inode, or by the token of the
// mark it holds), or a mark without a copy, or a writer at work. Nothing for a file whose last
// save finished, or that is no regular file. Writes nothing; a few system calls when there is
// nothing to find.
std::optional<InterruptedSave> FindInterruptedSave(const QByteArray& path);

// What became of RestoreInterruptedSave or DiscardInterruptedSave.
struct RecoveryResult {
    enum class Failure {
        None,
        NoCopy,      // no copy was found, or it can't be read
        Running,     // a writer is at work on the file
        Changed,     // the file or the copy is no longer what was found
        Damaged,     // the copy does not match its checksum: the file was left alone
        Unfinished,  // Discard: the file is unfinished; only the copy holds a whole content
        System,      // a system call failed: see error
    };
    bool ok = false;
    Failure failure = Failure::None;
    int error = 0;
};

// Puts the old content back from the copy and then removes the copy: the copy is checked
// against its checksum before the file is touched, written back as a save in place is (mark
// first), synced, and removed only after. A process that dies on the way leaves the copy, and
// running it again finishes the work; a file that already holds the old content is not
// written.
RecoveryResult RestoreInterruptedSave(const InterruptedSave& save);
// Removes the copy and keeps the file as it is; refused while the file is unfinished.
RecoveryResult DiscardInterruptedSave(const InterruptedSave& save);

// For the editor, in Russian: «Сохранение файла ФАЙЛ было прервано; его прежнее содержимое
// сохранено в копии КОПИЯ.», or what else was found (no copy, a save under way).
QString InterruptedSaveMessage(const InterruptedSave& save);
// The same in English, for tvgtool, with the names as the bytes they are.
QByteArray InterruptedSaveReason(const InterruptedSave& save);
// Why a restoring or discarding failed, in Russian.
QString RecoveryMessage(const RecoveryResult& result);

// The folder of the copies that can't be kept beside their files: $XDG_STATE_HOME/tvgedit, or
// ~/.local/state/tvgedit where XDG_STATE_HOME is unset, empty or relative.
QByteArray InterruptedSaveFolder();
