#pragma once

#include <cstdint>
#include <string_view>

#include <QByteArray>
#include <QString>

// Opens a regular file (or a link to one), named by the bytes the system sees, for reading,
// without ever waiting: a FIFO without a writer would block the open, and a device would be
// read without end. -1 for anything else.
int OpenRegularFile(const char* name);

// Writes a file so that, whatever fails and whenever the process dies, the name holds either
// the whole new content, durably on disk, or the old content as it was. The one writer of every
// file the project writes.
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
//   file in a group folder, a setgid bit the kernel won't set), or the target has more than one
//   hard link, the file is written in place instead: first its old bytes are copied to a file
//   beside it ("NAME.backup-XXXXXX") and synced, then the new bytes are written and synced, and
//   the copy is removed; on any failure the old bytes are written back and the copy removed
//   (it stays only if even that fails, as the way back to the old content).
class SafeFileWriter {
public:
    enum class Existing {
        Replace,  // replace a file that exists
        Keep,     // fail with Failure::Exists if the name exists, also if it comes into being
                  // while the file is written; a symbolic link is not followed then
    };
    enum class Failure {
        None,
        Exists,      // Existing::Keep and the name exists
        NotRegular,  // the target exists and is no regular file (a device, FIFO, folder…)
        UnsafeLink,  // a link that fs.protected_symlinks would not follow
        LinkLoop,    // too many symbolic links
        System,      // a system call failed: see Error()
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
    int Error() const { return error_; }  // errno of a Failure::System
    // What went wrong, in English, for a command-line message ("no such file or directory").
    QString Reason() const;

private:
    bool Fail(Failure failure, int error);
    bool FindTarget();
    bool OpenFresh();
    bool OpenInPlace();
    bool GiveTargetsAttributes();
    bool RestoreInPlace();
    bool SyncFolder();
    bool Installed();

    QByteArray path_;
    Existing existing_;
    Failure failure_ = Failure::None;
    int error_ = 0;

    int folder_ = -1;  // O_PATH descriptor of the target's folder
    QByteArray name_;  // the target's name in that folder
    bool exists_ = false;
    // What the target was when found.
    std::uint64_t device_ = 0, inode_ = 0;
    unsigned mode_ = 0, owner_ = 0, group_ = 0;

    int fd_ = -1;             // the fresh file, or the target itself when in place
    bool anonymous_ = false;  // the fresh file is O_TMPFILE, unnamed until committed
    QByteArray freshName_;    // the fresh file's name in the folder, when it has one
    bool inPlace_ = false;
    int backup_ = -1;  // in place: the copy of the old bytes
    QByteArray backupName_;
    std::int64_t oldSize_ = 0;
    std::int64_t written_ = 0;
    bool touched_ = false;  // in place: the target's bytes have changed
    bool committed_ = false;
};
