#pragma once

// Which file a save writes: the last name of its path, with the symbolic links there followed
// as the kernel's fs.protected_symlinks rule would follow them.

#include <QByteArray>

#include "SafeFile.h"
#include "SystemFile.h"

struct SaveTarget {
    SystemFile folder;  // the folder of the file to write
    QByteArray name;    // its name there
    bool exists = false;
    FileStatus status;  // where it exists: what it is
};

// Walks the symbolic links of the last name in `path` as the kernel would, applying the
// protected_symlinks rule (the folders on the way are the kernel's to resolve), to the folder
// and name of the file that is to be written: a regular file, or none. With `keep`, any name
// that exists is Failure::Exists. `error` takes the errno of a failure.
SafeFileWriter::Failure ResolveSaveTarget(const QByteArray& path, bool keep, SaveTarget& out,
                                          int& error);
