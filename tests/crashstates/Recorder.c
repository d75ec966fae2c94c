// The recorder of the crash-state explorer, loaded into a workload with LD_PRELOAD: every call
// that changes files inside one folder ($TVGCRASH_ROOT) is written, once it has succeeded, as a
// line of $TVGCRASH_LOG, with the bytes written; a write to the file $TVGCRASH_MARK is written
// as a mark, a moment the user sees (a save returned, a command finished).
//
// The lines (numbers in decimal, paths and bytes in hex):
//   open INO DIR CREATED PATH TIME  a name opened (CREATED 1: O_CREAT made it; DIR 1: a folder)
//   tmpfile INO FOLDER TIME       an unnamed file (O_TMPFILE) made in FOLDER
//   trunc INO SIZE TIME           ftruncate, truncate, or O_TRUNC on a file that existed
//   write INO OFFSET BYTES TIME   write, pwrite, writev, pwritev: the bytes that went in
//   falloc INO MODE OFFSET LENGTH TIME  fallocate
//   sync INO                      fsync or fdatasync (a folder's too)
//   range INO                     sync_file_range (no promise of durability)
//   link INO PATH                 link, linkat (a name, AT_EMPTY_PATH or /proc/self/fd/N)
//   unlink PATH                   unlink, unlinkat, rmdir
//   rename FROM TO FLAGS          rename, renameat, renameat2
//   mkdir INO PATH
//   mark BYTES
// TIME is the clock's time of the call (ns since the epoch): the file's modification time.
//   unsupported NAME              a call on a file inside the folder that the builder can't model
// Descriptors need no table of their own: /proc/self/fd names each one's file (dup, dup2, dup3
// and F_DUPFD give the same), and fstat its inode. One lock is held across a call and its line,
// so that the lines of threads are in the order the calls took effect.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

// Stands in front of the C library's file calls and logs those that succeed. A wrapper typically
// runs SetUp, then asks FdInside, or Absolute and Inside, whether the call touches the recorded
// folder, and passes it straight on if not. Otherwise it takes this lock, makes the real call,
// saves errno, builds a Line with the Put functions, hands it to Emit, unlocks and puts errno
// back, so the workload sees just the result of its own call. The lock is not recursive: code that
// holds it must reach the kernel by syscall or REAL, since calling a wrapper from there would
// deadlock.
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
// Kept exactly as the environment gives it, neither cleaned nor resolved. Inside compares it byte
// by byte with cleaned paths and with what /proc/self/fd shows, so it must be absolute, free of
// symlinks and without a slash at its end.
static char root[PATH_MAX];
static size_t rootLength;
// Empty when no mark file was named or its name was too long; FdIsMark then matches nothing.
static char markPath[PATH_MAX];
static int logFd = -1;
// While it is 0, SetUp has still to run. Both other values are final, so later changes to the
// environment have no effect.
static int ready;  // 1 set up, -1 nothing to record

// Casts to the type of the function's own declaration, so that arguments and result are passed as
// the real function expects them.
#define REAL(name) ((__typeof__(&name))Real(#name))

// RTLD_NEXT searches the libraries loaded after this one, and so finds the definition that the
// wrapper of the same name hides. A missing function ends the process with 97, as there is nothing
// to pass the call on to.
static void* Real(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        _exit(97);
    }
    return found;
}

// Run at the start of the wrappers, as a call may come before any other set-up could. A missing
// folder or log, or a folder name that leaves no room for the closing zero, turns recording off,
// and the calls then just pass through.
static void SetUp(void) {
    if (ready) {
        return;
    }
    const char* folder = getenv("TVGCRASH_ROOT");
    const char* log = getenv("TVGCRASH_LOG");
    const char* mark = getenv("TVGCRASH_MARK");
    if (!folder || !log || strlen(folder) >= sizeof root) {
        ready = -1;
        return;
    }
    strcpy(root, folder);
    rootLength = strlen(root);
    if (mark && strlen(mark) < sizeof markPath) {
        strcpy(markPath, mark);
    }
    // Opened by syscall because open is wrapped here: it would call SetUp again while ready is
    // still 0, without end. O_APPEND puts lines at the log's end even when several processes write
    // to it, and O_CLOEXEC keeps the descriptor out of programs started later.
    logFd =
        (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ready = logFd >= 0 ? 1 : -1;
}

// A growing line, written with one write(2) of its own.
typedef struct {
    char* data;
    size_t size, capacity;
} Line;

// Doubles the capacity until the bytes and one spare byte fit: 300 bytes put into an empty line
// need 301, so 256 becomes 512. Without memory the process ends with 98 instead of going on with a
// gap in the log.
static void Put(Line* line, const char* bytes, size_t size) {
    if (line->size + size + 1 > line->capacity) {
        size_t capacity = line->capacity ? line->capacity : 256;
        while (line->size + size + 1 > capacity) {
            capacity *= 2;
        }
        char* grown = realloc(line->data, capacity);
        if (!grown) {
            _exit(98);
        }
        line->data = grown;
        line->capacity = capacity;
    }
    memcpy(line->data + line->size, bytes, size);
    line->size += size;
}

// Sets a space before the word unless the line is still empty, so callers never write separators
// themselves.
static void PutWord(Line* line, const char* word) {
    if (line->size > 0) {
        Put(line, " ", 1);
    }
    Put(line, word, strlen(word));
}

static void PutNumber(Line* line, long long number) {
    char text[32];
    snprintf(text, sizeof text, "%lld", number);
    PutWord(line, text);
}

// Writes two digits a byte, the high half first: the bytes 4f 4b become "4f4b". Hex keeps spaces
// and line ends in names or contents from splitting a line into wrong fields.
static void PutHex(Line* line, const void* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    // An empty word adds just the separating space; the digits then follow it without gaps.
    PutWord(line, "");
    // Unsigned, as a plain char of 0x80 or more could be negative and index outside the digits.
    const unsigned char* p = bytes;
    char pair[2];
    for (size_t i = 0; i < size; ++i) {
        pair[0] = digits[p[i] >> 4];
        pair[1] = digits[p[i] & 15];
        Put(line, pair, 2);
    }
    // A dash stands for no bytes, so that the field is still there and those after it keep their
    // places.
    if (size == 0) {
        Put(line, "-", 1);
    }
}

static void PutPath(Line* line, const char* path) {
    PutHex(line, path, strlen(path));
}

// Ends the line, writes it and frees it. The caller holds the lock, which keeps the log's order
// that of the calls. The raw syscall avoids the write wrapper, and a short or failed write ends
// the process with 99, so a workload can't run on with a broken log.
static void Emit(Line* line) {
    Put(line, "\n", 1);
    ssize_t done = syscall(SYS_write, logFd, line->data, line->size);
    if (done != (ssize_t)line->size) {
        _exit(99);
    }
    free(line->data);
}

// Lexically cleaned absolute path: no ".", "..", or doubled slashes.
static void Clean(char* path) {
    char out[PATH_MAX];
    size_t size = 0;
    const char* p = path;
    while (*p) {
        while (*p == '/') {
            ++p;
        }
        const char* end = p;
        while (*end && *end != '/') {
            ++end;
        }
        const size_t length = (size_t)(end - p);
        if (length == 0 || (length == 1 && p[0] == '.')) {
        } else if (length == 2 && p[0] == '.' && p[1] == '.') {
            // Drops the last component, then the slash before it. At the top there is nothing to
            // drop, so "/.." stays at the root.
            while (size > 0 && out[size - 1] != '/') {
                --size;
            }
            if (size > 0) {
                --size;
            }
        } else if (size + 1 + length < sizeof out) {
            out[size++] = '/';
            memcpy(out + size, p, length);
            size += length;
        }
        p = end;
    }
    // Everything cancelled out, as for "/" or "/a/..": the root itself is left.
    if (size == 0) {
        out[size++] = '/';
    }
    out[size] = '\0';
    strcpy(path, out);
}

// The file a descriptor stands for, as /proc/self/fd shows it; false when it has none.
static int FdPath(int fd, char* out) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // readlink adds no closing zero, so one byte is kept back for the one set below.
    const ssize_t size = readlink(self, out, PATH_MAX - 1);
    if (size <= 0) {
        return 0;
    }
    out[size] = '\0';
    return 1;
}

// `name` taken from the folder `dirfd`, made absolute and clean.
static int Absolute(int dirfd, const char* name, char* out) {
    if (!name) {
        return 0;
    }
    char base[PATH_MAX];
    if (name[0] == '/') {
        // With an empty base, "/a" is joined as "//a", which Clean turns back into "/a".
        base[0] = '\0';
    } else if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) {
            return 0;
        }
    } else if (!FdPath(dirfd, base)) {
        return 0;
    }
    const size_t baseLength = strlen(base), nameLength = strlen(name);
    // The 2 is for the slash between the parts and the closing zero.
    if (baseLength + nameLength + 2 >= PATH_MAX) {
        return 0;
    }
    memcpy(out, base, baseLength);
    out[baseLength] = '/';
    memcpy(out + baseLength + 1, name, nameLength + 1);
    Clean(out);
    return 1;
}

// The byte after the prefix must end the path or a component: with the root "/tmp/w", "/tmp/w" and
// "/tmp/w/a" are inside but "/tmp/work" is not, as its next byte is 'o'. False whenever recording
// is off.
static int Inside(const char* path) {
    return ready == 1 && strncmp(path, root, rootLength) == 0 &&
           (path[rootLength] == '/' || path[rootLength] == '\0');
}

static int FdInside(int fd) {
    char path[PATH_MAX];
    return ready == 1 && FdPath(fd, path) && Inside(path);
}

// Compares the whole path, so the mark must be named just as /proc/self/fd shows it.
static int FdIsMark(int fd) {
    char path[PATH_MAX];
    return ready == 1 && markPath[0] && FdPath(fd, path) && strcmp(path, markPath) == 0;
}

// Lines about contents name the inode rather than the path, so they still fit a file that has
// since been renamed or unlinked. Gives -1 if fstat fails.
static long long InodeOf(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? (long long)info.st_ino : -1;
}

// Joins seconds and nanoseconds into one number: 5 s and 7 ns give 5000000007. Read after the real
// call while the lock is held, so it lies slightly after the change itself.
static void PutTime(Line* line) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    PutNumber(line, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
}

// Takes no lock itself; the caller must hold it.
static void Unsupported(const char* name) {
    Line line = {0};
    PutWord(&line, "unsupported");
    PutWord(&line, name);
    Emit(&line);
}

// --- Opening ---

static int Opened(int fd, int flags, const char* path, int existed) {
    if (fd < 0) {
        return fd;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return fd;
    }
    Line line = {0};
    // O_TMPFILE contains the bit of O_DIRECTORY, so the whole mask is compared; testing for any
    // common bit would take the opening of a folder for an unnamed file. `path` is then the
    // folder, as the file has no name.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        PutWord(&line, "tmpfile");
        PutNumber(&line, (long long)info.st_ino);
        PutPath(&line, path);
        PutTime(&line);
        Emit(&line);
        return fd;
    }
    PutWord(&line, "open");
    PutNumber(&line, (long long)info.st_ino);
    PutNumber(&line, S_ISDIR(info.st_mode) ? 1 : 0);
    // O_CREAT alone does not mean a new file: on a name that was already there this is 0.
    PutNumber(&line, (flags & O_CREAT) && !existed ? 1 : 0);
    PutPath(&line, path);
    PutTime(&line);
    Emit(&line);
    // A file this call has just made is empty anyway, so it gets no trunc line. For one that
    // existed, the line follows its open line, which has already tied the inode to the path.
    if ((flags & O_TRUNC) && existed && S_ISREG(info.st_mode) && (flags & O_ACCMODE) != O_RDONLY) {
        Line trunc = {0};
        PutWord(&trunc, "trunc");
        PutNumber(&trunc, (long long)info.st_ino);
        PutNumber(&trunc, 0);
        PutTime(&trunc);
        Emit(&trunc);
    }
    return fd;
}

// The common path of the open family; `real` says which library function makes the call. It must
// be handed `mode` even when the flags need none, because both of the functions used for it read
// that argument unconditionally.
static int DoOpenAt(int (*real)(int, const char*, int, ...), int dirfd, const char* name, int flags,
                    mode_t mode) {
    SetUp();
    char path[PATH_MAX];
    if (ready != 1 || !Absolute(dirfd, name, path) || !Inside(path)) {
        return real(dirfd, name, flags, mode);
    }
    pthread_mutex_lock(&lock);
    struct stat info;
    // Checked under the lock, so that no other recorded call of this process can make or remove
    // the name between the check and the open.
    const int existed = lstat(path, &info) == 0;
    const int fd = real(dirfd, name, flags, mode);
    const int error = errno;
    Opened(fd, flags, path, existed);
    pthread_mutex_unlock(&lock);
    errno = error;
    return fd;
}

// Tells whether the caller passed a mode at all. Reading a variadic argument that was not passed
// is undefined, so the wrappers ask this before va_arg.
static int NeedsMode(int flags) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

// Gives open the shape of openat, so that DoOpenAt can call either. Dropping `dirfd` loses
// nothing, as the wrappers that use this pass AT_FDCWD.
static int RealOpenAtFromOpen(int dirfd, const char* name, int flags, ...) {
    (void)dirfd;
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = va_arg(ap, mode_t);
    va_end(ap);
    return REAL(open)(name, flags, mode);
}

static int RealOpenAt(int dirfd, const char* name, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = va_arg(ap, mode_t);
    va_end(ap);
    return REAL(openat)(dirfd, name, flags, mode);
}

int open(const char* name, int flags, ...) {
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return DoOpenAt(RealOpenAtFromOpen, AT_FDCWD, name, flags, mode);
}

int open64(const char* name, int flags, ...) {
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return DoOpenAt(RealOpenAtFromOpen, AT_FDCWD, name, flags, mode);
}

// Entry point that glibc's fortified headers use for an open without a mode. Without it such calls
// would go past the recorder.
int __open_2(const char* name, int flags) {
    return DoOpenAt(RealOpenAtFromOpen, AT_FDCWD, name, flags, 0);
}

int __open64_2(const char* name, int flags) {
    return DoOpenAt(RealOpenAtFromOpen, AT_FDCWD, name, flags, 0);
}

int openat(int dirfd, const char* name, int flags, ...) {
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return DoOpenAt(RealOpenAt, dirfd, name, flags, mode);
}

int openat64(int dirfd, const char* name, int flags, ...) {
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return DoOpenAt(RealOpenAt, dirfd, name, flags, mode);
}

int __openat_2(int dirfd, const char* name, int flags) {
    return DoOpenAt(RealOpenAt, dirfd, name, flags, 0);
}

int __openat64_2(int dirfd, const char* name, int flags) {
    return DoOpenAt(RealOpenAt, dirfd, name, flags, 0);
}

// creat is open with these three flags, so on an existing file it logs an open line with CREATED 0
// and then a trunc line to size 0.
int creat(const char* name, mode_t mode) {
    return DoOpenAt(RealOpenAtFromOpen, AT_FDCWD, name, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char* name, mode_t mode) {
    return creat(name, mode);
}

// --- Writing ---

static void Written(int fd, long long offset, const void* bytes, ssize_t done) {
    if (done <= 0) {
        return;
    }
    Line line = {0};
    PutWord(&line, "write");
    PutNumber(&line, InodeOf(fd));
    PutNumber(&line, offset);
    PutHex(&line, bytes, (size_t)done);
    PutTime(&line);
    Emit(&line);
}

// Logs the moment together with the bytes, and with the time after them. It stands among the other
// lines by the same lock, so what comes before it in the log had happened when the user saw it.
static void Marked(const void* bytes, ssize_t done) {
    if (done <= 0) {
        return;
    }
    Line line = {0};
    PutWord(&line, "mark");
    PutHex(&line, bytes, (size_t)done);
    PutTime(&line);
    Emit(&line);
}

ssize_t write(int fd, const void* bytes, size_t size) {
    SetUp();
    // Asked before FdInside, so a mark file that lies inside the folder gives mark lines and no
    // write lines.
    if (FdIsMark(fd)) {
        pthread_mutex_lock(&lock);
        const ssize_t done = REAL(write)(fd, bytes, size);
        const int error = errno;
        Marked(bytes, done);
        pthread_mutex_unlock(&lock);
        errno = error;
        return done;
    }
    if (!FdInside(fd)) {
        return REAL(write)(fd, bytes, size);
    }
    pthread_mutex_lock(&lock);
    const ssize_t done = REAL(write)(fd, bytes, size);
    const int error = errno;
    if (done > 0) {
        // The position is now just past the bytes, so the start is found by going back: at 150
        // after 50 bytes, the write began at 100. This holds for O_APPEND too, where the kernel
        // moves to the end of the file first and the position before the call would say nothing.
        Written(fd, (long long)lseek(fd, 0, SEEK_CUR) - done, bytes, done);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return done;
}

// The caller gives the offset and the file's position does not move, so lseek has no part here.
static ssize_t DoPwrite(int fd, const void* bytes, size_t size, off_t offset) {
    SetUp();
    if (!FdInside(fd)) {
        return (ssize_t)syscall(SYS_pwrite64, fd, bytes, size, offset);
    }
    pthread_mutex_lock(&lock);
    const ssize_t done = (ssize_t)syscall(SYS_pwrite64, fd, bytes, size, offset);
    const int error = errno;
    Written(fd, (long long)offset, bytes, done);
    pthread_mutex_unlock(&lock);
    errno = error;
    return done;
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
    return DoPwrite(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t offset) {
    return DoPwrite(fd, bytes, size, offset);
}

// The first `done` bytes of the vectors, joined.
static char* Gather(const struct iovec* vectors, int count, ssize_t done) {
    // Asks for at least one byte, as malloc(0) may return null, which would look like a lack of
    // memory.
    char* joined = malloc(done > 0 ? (size_t)done : 1);
    if (!joined) {
        _exit(98);
    }
    size_t at = 0;
    for (int i = 0; i < count && (ssize_t)at < done; ++i) {
        size_t take = vectors[i].iov_len;
        if ((ssize_t)(at + take) > done) {
            take = (size_t)done - at;
        }
        memcpy(joined + at, vectors[i].iov_base, take);
        at += take;
    }
    return joined;
}

ssize_t writev(int fd, const struct iovec* vectors, int count) {
    SetUp();
    if (!FdInside(fd)) {
        return REAL(writev)(fd, vectors, count);
    }
    pthread_mutex_lock(&lock);
    const ssize_t done = REAL(writev)(fd, vectors, count);
    const int error = errno;
    if (done > 0) {
        char* joined = Gather(vectors, count, done);
        Written(fd, (long long)lseek(fd, 0, SEEK_CUR) - done, joined, done);
        free(joined);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return done;
}

// Serves pwritev and pwritev2; `flags` counts only when `withFlags` is set.
static ssize_t DoPwritev(int fd, const struct iovec* vectors, int count, off_t offset, int flags,
                         int withFlags) {
    SetUp();
    if (!FdInside(fd)) {
        return withFlags ? REAL(pwritev2)(fd, vectors, count, offset, flags)
                         : REAL(pwritev)(fd, vectors, count, offset);
    }
    pthread_mutex_lock(&lock);
    const ssize_t done = withFlags ? REAL(pwritev2)(fd, vectors, count, offset, flags)
                                   : REAL(pwritev)(fd, vectors, count, offset);
    const int error = errno;
    if (done > 0) {
        char* joined = Gather(vectors, count, done);
        // pwritev2 takes the offset -1 as the file's current position and moves it, so the start
        // is then found as in write.
        const long long at = offset == -1 ? (long long)lseek(fd, 0, SEEK_CUR) - done : offset;
        Written(fd, at, joined, done);
        free(joined);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return done;
}

ssize_t pwritev(int fd, const struct iovec* vectors, int count, off_t offset) {
    return DoPwritev(fd, vectors, count, offset, 0, 0);
}

ssize_t pwritev64(int fd, const struct iovec* vectors, int count, off_t offset) {
    return DoPwritev(fd, vectors, count, offset, 0, 0);
}

ssize_t pwritev2(int fd, const struct iovec* vectors, int count, off_t offset, int flags) {
    return DoPwritev(fd, vectors, count, offset, flags, 1);
}

ssize_t pwritev64v2(int fd, const struct iovec* vectors, int count, off_t offset, int flags) {
    return DoPwritev(fd, vectors, count, offset, flags, 1);
}

// The same line stands for cutting and for growing a file; SIZE is the new length in both cases.
static int DoFtruncate(int fd, off_t size) {
    SetUp();
    if (!FdInside(fd)) {
        return (int)syscall(SYS_ftruncate, fd, size);
    }
    pthread_mutex_lock(&lock);
    const int result = (int)syscall(SYS_ftruncate, fd, size);
    const int error = errno;
    if (result == 0) {
        Line line = {0};
        PutWord(&line, "trunc");
        PutNumber(&line, InodeOf(fd));
        PutNumber(&line, (long long)size);
        PutTime(&line);
        Emit(&line);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return result;
}

int ftruncate(int fd, off_t size) {
    return DoFtruncate(fd, size);
}

int ftruncate64(int fd, off_t size) {
    return DoFtruncate(fd, size);
}

static int DoTruncate(const char* name, off_t size) {
    SetUp();
    char path[PATH_MAX];
    if (ready != 1 || !Absolute(AT_FDCWD, name, path) || !Inside(path)) {
        return (int)syscall(SYS_truncate, name, size);
    }
    pthread_mutex_lock(&lock);
    const int result = (int)syscall(SYS_truncate, name, size);
    const int error = errno;
    struct stat info;
    // stat follows a symlink at the end of the path, as truncate does, so the inode is that of the
    // file whose size changed.
    if (result == 0 && stat(path, &info) == 0) {
        Line line = {0};
        PutWord(&line, "trunc");
        PutNumber(&line, (long long)info.st_ino);
        PutNumber(&line, (long long)size);
        PutTime(&line);
        Emit(&line);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return result;
}

int truncate(const char* name, off_t size) {
    return DoTruncate(name, size);
}

int truncate64(const char* name, off_t size) {
    return DoTruncate(name, size);
}

// MODE is logged as the plain number of the flags, 0 for an ordinary allocation, and it is for the
// reader of the log to tell them apart.
static int DoFallocate(int fd, int mode, off_t offset, off_t length) {
    SetUp();
    if (!FdInside(fd)) {
        return (int)syscall(SYS_fallocate, fd, mode, offset, length);
    }
    pthread_mutex_lock(&lock);
    const int result = (int)syscall(SYS_fallocate, fd, mode, offset, length);
    const int error = errno;
    if (result == 0) {
        Line line = {0};
        PutWord(&line, "falloc");
        PutNumber(&line, InodeOf(fd));
        PutNumber(&line, mode);
        PutNumber(&line, (long long)offset);
        PutNumber(&line, (long long)length);
        PutTime(&line);
        Emit(&line);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return result;
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    return DoFallocate(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off_t offset, off_t length) {
    return DoFallocate(fd, mode, offset, length);
}

// Unlike fallocate, it reports failure by returning the error's number instead of -1. DoFallocate
// has put errno back after its own work, so it still holds the kernel's error here.
int posix_fallocate(int fd, off_t offset, off_t length) {
    const int result = DoFallocate(fd, 0, offset, length);
    return result == 0 ? 0 : errno;
}

// --- Syncing ---

static int DoSync(int fd, long call, const char* word) {
    SetUp();
    if (!FdInside(fd)) {
        return (int)syscall(call, fd);
    }
    pthread_mutex_lock(&lock);
    const int result = (int)syscall(call, fd);
    const int error = errno;
    if (result == 0) {
        Line line = {0};
        PutWord(&line, word);
        PutNumber(&line, InodeOf(fd));
        Emit(&line);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return result;
}

int fsync(int fd) {
    return DoSync(fd, SYS_fsync, "sync");
}

int fdatasync(int fd) {
    return DoSync(fd, SYS_fdatasync, "sync");
}

int sync_file_range(int fd, off_t offset, off_t size, unsigned int flags) {
    SetUp();
    const int result = (int)syscall(SYS_sync_file_range, fd, offset, size, flags);
    // Saved before FdInside, whose readlink may change errno even when nothing is recorded.
    const int error = errno;
    if (result == 0 && FdInside(fd)) {
        pthread_mutex_lock(&lock);
        Line line = {0};
        PutWord(&line, "range");
        PutNumber(&line, InodeOf(fd));
        Emit(&line);
        pthread_mutex_unlock(&lock);
    }
    errno = error;
    return result;
}

int syncfs(int fd) {
    SetUp();
    // Logged before the call and whatever its result, so there is no errno to save: the real call
    // comes last and sets its own.
    if (FdInside(fd)) {
        pthread_mutex_lock(&lock);
        Unsupported("syncfs");
        pthread_mutex_unlock(&lock);
    }
    return (int)syscall(SYS_syncfs, fd);
}

// --- Names ---

static int DoRename(int fromFd, const char* from, int toFd, const char* to, unsigned flags) {
    SetUp();
    char fromPath[PATH_MAX], toPath[PATH_MAX];
    const int known = ready == 1 && Absolute(fromFd, from, fromPath) && Absolute(toFd, to, toPath);
    if (!known || (!Inside(fromPath) && !Inside(toPath))) {
        return (int)syscall(SYS_renameat2, fromFd, from, toFd, to, flags);
    }
    pthread_mutex_lock(&lock);
    const int result = (int)syscall(SYS_renameat2, fromFd, from, toFd, to, flags);
    const int error = errno;
    if (result == 0) {
        Line line = {0};
        // With one end outside, the log could not tell where the file came from or went to, so the
        // call is named as unsupported.
        if (!Inside(fromPath) || !Inside(toPath)) {
            Unsupported("rename-across");
        } else {
            PutWord(&line, "rename");
            PutPath(&line, fromPath);
            PutPath(&line, toPath);
            PutNumber(&line, flags);
            Emit(&line);
        }
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return result;
}

int rename(const char* from, const char* to) {
    return DoRename(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat(int fromFd, const char* from, int toFd, const char* to) {
    return DoRename(fromFd, from, toFd, to, 0);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags) {
    return DoRename(fromFd, from, toFd, to, flags);
}

// Only the new name decides whether the link is recorded; the source may lie anywhere, or have no
// name, as with a file made by O_TMPFILE.
static int DoLink(int fromFd, const char* from, int toFd, const char* to, int flags) {
    SetUp();
    char toPath[PATH_MAX];
    if (ready != 1 || !Absolute(toFd, to, toPath) || !Inside(toPath)) {
        return (int)syscall(SYS_linkat, fromFd, from, toFd, to, flags);
    }
    pthread_mutex_lock(&lock);
    const int result = (int)syscall(SYS_linkat, fromFd, from, toFd, to, flags);
    const int error = errno;
    struct stat info;
    // lstat, so that the inode is that of the new name itself even if it is a symlink.
    if (result == 0 && lstat(toPath, &info) == 0) {
        // Whatever named the source (a path, AT_EMPTY_PATH, /proc/self/fd/N), the new name
        // now holds its inode.
        Line line = {0};
        PutWord(&line, "link");
        PutNumber(&line, (long long)info.st_ino);
        PutPath(&line, toPath);
        Emit(&line);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return result;
}

int link(const char* from, const char* to) {
    return DoLink(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) {
    return DoLink(fromFd, from, toFd, to, flags);
}

// Logs the path alone: the name is gone after the call, and the line does not say whether it was a
// file or a folder. With AT_REMOVEDIR the same system call does the work of rmdir.
static int DoUnlink(int dirfd, const char* name, int flags) {
    SetUp();
    char path[PATH_MAX];
    if (ready != 1 || !Absolute(dirfd, name, path) || !Inside(path)) {
        return (int)syscall(SYS_unlinkat, dirfd, name, flags);
    }
    pthread_mutex_lock(&lock);
    const int result = (int)syscall(SYS_unlinkat, dirfd, name, flags);
    const int error = errno;
    if (result == 0) {
        Line line = {0};
        PutWord(&line, "unlink");
        PutPath(&line, path);
        Emit(&line);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return result;
}

int unlink(const char* name) {
    return DoUnlink(AT_FDCWD, name, 0);
}

int unlinkat(int dirfd, const char* name, int flags) {
    return DoUnlink(dirfd, name, flags);
}

int rmdir(const char* name) {
    return DoUnlink(AT_FDCWD, name, AT_REMOVEDIR);
}

// The inode exists only once the folder is made, so it is read after the call, still under the
// lock, before another recorded call can rename or remove the folder.
static int DoMkdir(int dirfd, const char* name, mode_t mode) {
    SetUp();
    char path[PATH_MAX];
    if (ready != 1 || !Absolute(dirfd, name, path) || !Inside(path)) {
        return (int)syscall(SYS_mkdirat, dirfd, name, mode);
    }
    pthread_mutex_lock(&lock);
    const int result = (int)syscall(SYS_mkdirat, dirfd, name, mode);
    const int error = errno;
    struct stat info;
    if (result == 0 && lstat(path, &info) == 0) {
        Line line = {0};
        PutWord(&line, "mkdir");
        PutNumber(&line, (long long)info.st_ino);
        PutPath(&line, path);
        Emit(&line);
    }
    pthread_mutex_unlock(&lock);
    errno = error;
    return result;
}

int mkdir(const char* name, mode_t mode) {
    return DoMkdir(AT_FDCWD, name, mode);
}

int mkdirat(int dirfd, const char* name, mode_t mode) {
    return DoMkdir(dirfd, name, mode);
}

// --- Calls the builder does not model: named, so that a workload using them fails loudly ---

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size,
                        unsigned int flags) {
    SetUp();
    // Only the target counts, as reading from a file in the folder changes nothing there. The line
    // is written before the copy, even if that then fails.
    if (FdInside(out)) {
        pthread_mutex_lock(&lock);
        Unsupported("copy_file_range");
        pthread_mutex_unlock(&lock);
    }
    return (ssize_t)syscall(SYS_copy_file_range, in, inOffset, out, outOffset, size, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
    SetUp();
    if (FdInside(out)) {
        pthread_mutex_lock(&lock);
        Unsupported("sendfile");
        pthread_mutex_unlock(&lock);
    }
    return (ssize_t)syscall(SYS_sendfile, out, in, offset, size);
}

int symlink(const char* target, const char* name) {
    SetUp();
    char path[PATH_MAX];
    // The place of the new name decides, not `target`, which is mere text to the kernel and need
    // not exist.
    if (ready == 1 && Absolute(AT_FDCWD, name, path) && Inside(path)) {
        pthread_mutex_lock(&lock);
        Unsupported("symlink");
        pthread_mutex_unlock(&lock);
    }
    return (int)syscall(SYS_symlinkat, target, AT_FDCWD, name);
}
