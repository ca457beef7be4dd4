#ifdef _WIN32
#define _CRT_RAND_S  // rand_s, the system's random numbers
#endif
#include "runtime/host/host_file.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#endif

namespace {

constexpr const char* NOT_REGULAR = "not a regular file";
char open_error[128] = "";
bool open_missing = false;

void note_open_error(const char* reason) {
    std::snprintf(open_error, sizeof open_error, "%s", reason);
    open_missing = false;
}
void note_open_errno(int error) {
    note_open_error(std::strerror(error));
    open_missing = error == ENOENT;
}

// A count as the messages write it: 1,100. `out` holds at least 32 bytes.
void grouped(size_t n, char* out) {
    char reversed[32];
    int count = 0;
    do {
        if (count % 4 == 3) reversed[count++] = ',';
        reversed[count++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    out[count] = 0;
}

// fopen for regular files only (or, unless `regular_only`, any file that
// opens at once). On Windows a path that names anything else is refused
// before it is opened; elsewhere the file is opened without blocking (a
// FIFO would wait for the other end) and refused unless it turns out to be
// a regular file, and then becomes a blocking stream as usual.
FILE* open_without_waiting(const char* path, const char* mode, bool regular_only = true) {
#ifdef _WIN32
    if (regular_only && host_file_not_regular(path)) {
        note_open_error(NOT_REGULAR);
        return nullptr;
    }
    FILE* f = std::fopen(path, mode);
    if (!f) note_open_errno(errno);
    return f;
#else
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') {
        note_open_error(std::strerror(EINVAL));
        return nullptr;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = O_NONBLOCK;
    if (mode[0] == 'r')
        flags |= update ? O_RDWR : O_RDONLY;
    else
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    const int fd = open(path, flags, 0666);
    if (fd < 0) {
        note_open_errno(errno);
        return nullptr;
    }
    struct stat st;
    FILE* f = nullptr;
    if (fstat(fd, &st) != 0 || (regular_only && !S_ISREG(st.st_mode))) {
        note_open_error(NOT_REGULAR);
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !(f = fdopen(fd, mode))) {
        note_open_errno(errno);
    }
    if (!f) close(fd);
    return f;
#endif
}

// Puts the file's bytes on the disk before it replaces its target, so that
// a power loss leaves either the old file or the whole new one.
bool sync_file(FILE* fp) {
#ifdef _WIN32
    return _commit(_fileno(fp)) == 0;
#else
    return fsync(fileno(fp)) == 0;
#endif
}

// Puts the rename itself on the disk: the folder that holds the target.
void sync_folder_of(const char* target) {
#ifndef _WIN32
    char folder[HOST_PATH_MAX];
    std::snprintf(folder, sizeof folder, "%s", target);
    char* slash = std::strrchr(folder, '/');
    if (!slash)
        std::snprintf(folder, sizeof folder, ".");
    else if (slash == folder)
        folder[1] = 0;
    else
        *slash = 0;
    const int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
#else
    (void)target;
#endif
}

// The temporary files of the replacements in progress, by name, for a
// process that ends before it closes them (a second SIGINT or SIGTERM
// during the save). Enough places for every file the game can hold open
// at once (the C library's and DOS's handles) and the settings file; a
// replacement that finds none is written all the same, unlisted.
constexpr int PENDING_MAX = 48;
enum : int { PENDING_FREE = 0, PENDING_NAMING = 1, PENDING_LISTED = 2 };
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
std::atomic<int> pending_state[PENDING_MAX];
char pending_name[PENDING_MAX][sizeof HostFile::temp];

// Lists a temporary file before it exists, so that no moment between its
// creation and its rename goes unlisted; -1 when every place is taken.
int pending_add(const char* temp) {
    for (int i = 0; i < PENDING_MAX; ++i) {
        int expected = PENDING_FREE;
        if (pending_state[i].compare_exchange_strong(expected, PENDING_NAMING)) {
            std::memcpy(pending_name[i], temp, sizeof pending_name[i]);
            pending_state[i].store(PENDING_LISTED);
            return i;
        }
    }
    return -1;
}

void pending_remove(int i) {
    if (i >= 0) pending_state[i].store(PENDING_FREE);
}

// errno, or EIO where a failed call left none.
int errno_or_eio() { return errno ? errno : EIO; }

// The random part of a temporary file's name: six letters and digits from
// the system's random bytes, so that nobody can name the file before it is
// made. Without them the clock and the process are mixed instead; the file
// is created exclusively all the same, so a name that exists is never used.
void random_part(char* out) {  // 7 bytes
    static const char SYMBOLS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    bool got = false;
#ifdef _WIN32
    got = true;
    for (unsigned char& b : bytes) {
        unsigned int r = 0;
        got = got && rand_s(&r) == 0;
        b = (unsigned char)r;
    }
#else
    got = getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == ssize_t(sizeof bytes);
    if (!got) {
        const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        got = fd >= 0 && read(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes);
        if (fd >= 0) close(fd);
    }
#endif
    if (!got) {
        static unsigned long long count = 0;
        unsigned long long x = (unsigned long long)std::time(nullptr) ^ (unsigned long long)std::clock() << 20 ^
                               (unsigned long long)(size_t)&count ^ ++count * 0x9E3779B97F4A7C15ull;
        for (unsigned char& b : bytes) {
            x ^= x >> 31;
            x *= 0xBF58476D1CE4E5B9ull;
            b = (unsigned char)(x >> 40);
        }
    }
    for (int i = 0; i < 6; ++i) out[i] = SYMBOLS[bytes[i] % 62];
    out[6] = 0;
}

constexpr int NOT_REGULAR_FILE = -1;  // a reason beside the errno values
constexpr int LINKS_MAX = 40;         // links followed from one name, as Linux follows

// The file that a replacement of `path` replaces, into `out`: path itself,
// or the end of its chain of symbolic links (a relative link read against
// the folder of the link). 0, *exists telling whether a regular file is
// there (a link that leads nowhere: the file it names is made); else an
// errno value or NOT_REGULAR_FILE.
int replaced_file(const char* path, char* out, size_t size, bool* exists) {
    *exists = false;
    if (std::snprintf(out, size, "%s", path) >= int(size)) return ENAMETOOLONG;
#ifdef _WIN32
    if (host_file_not_regular(out)) return NOT_REGULAR_FILE;
    struct _stat64 st;
    *exists = _stat64(out, &st) == 0;
    return 0;
#else
    for (int links = 0;; ++links) {
        struct stat st;
        if (lstat(out, &st) != 0) return errno == ENOENT ? 0 : errno_or_eio();
        if (!S_ISLNK(st.st_mode)) {
            *exists = S_ISREG(st.st_mode);
            return *exists ? 0 : NOT_REGULAR_FILE;
        }
        if (links == LINKS_MAX) return ELOOP;
        char link[HOST_PATH_MAX];
        const ssize_t n = readlink(out, link, sizeof link);
        if (n < 0) return errno_or_eio();
        if (size_t(n) >= sizeof link) return ENAMETOOLONG;
        link[n] = 0;
        char* slash = std::strrchr(out, '/');
        const size_t folder = link[0] == '/' || !slash ? 0 : size_t(slash - out) + 1;
        if (folder + size_t(n) >= size) return ENAMETOOLONG;
        std::memcpy(out + folder, link, size_t(n) + 1);
    }
#endif
}

// Whether this process may write the regular file at `path` (0, its
// permission bits into *mode), else why not. Nothing is changed: the file
// is opened for writing and closed again, so the system itself says
// (permission bits, access lists, a read-only mount).
int writable(const char* path, unsigned* mode) {
#ifdef _WIN32
    *mode = 0;
    return _access(path, 2) == 0 ? 0 : errno_or_eio();
#else
    const int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_or_eio();
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno_or_eio();
    else if (!S_ISREG(st.st_mode))
        error = NOT_REGULAR_FILE;
    else
        *mode = unsigned(st.st_mode & 07777);
    close(fd);
    return error;
#endif
}

// Creates the temporary file of a replacement beside file->replaced, new
// and exclusively (a name that exists, as a file or as a link, is passed
// over for another), listed among the replacements in progress before it
// exists; its descriptor, or minus the errno value. A name found taken is
// unlisted at once; only a process ending in that moment could remove
// what is there, and nobody can make a file at a name not yet drawn.
int create_temp(HostFile* file, const char* mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char part[7];
        random_part(part);
        std::snprintf(file->temp, sizeof file->temp, "%s.%s.tmp", file->replaced, part);
        file->pending = pending_add(file->temp);
#ifdef _WIN32
        const int fd =
            _open(file->temp, (update ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        const int fd = open(file->temp, (update ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
        if (fd >= 0) return fd;
        const int error = errno_or_eio();
        pending_remove(file->pending);
        file->pending = -1;
        if (error != EEXIST) return -error;
    }
    return -EEXIST;
}

// host_file_open with a "w" mode.
void open_replacement(HostFile* file, const char* mode) {
    bool exists = false;
    unsigned old_mode = 0;
    int error = replaced_file(file->target, file->replaced, sizeof file->replaced, &exists);
    if (!error && exists) error = writable(file->replaced, &old_mode);
    int fd = -1;
    if (!error && (fd = create_temp(file, mode)) < 0) error = -fd;
#ifdef _WIN32
    if (!error && !(file->fp = _fdopen(fd, mode))) error = errno_or_eio();
#else
    if (!error && exists && fchmod(fd, mode_t(old_mode)) != 0) error = errno_or_eio();
    if (!error && !(file->fp = fdopen(fd, mode))) error = errno_or_eio();
#endif
    if (!error) return;
    if (fd >= 0) {
#ifdef _WIN32
        _close(fd);
#else
        close(fd);
#endif
        std::remove(file->temp);
    }
    pending_remove(file->pending);
    file->pending = -1;
    if (error == NOT_REGULAR_FILE) {
        note_open_error(NOT_REGULAR);
        errno = EINVAL;
    } else {
        note_open_errno(error);
        errno = error;
    }
}

}  // namespace

void host_file_drop_replacements() {
#ifndef _WIN32
    for (int i = 0; i < PENDING_MAX; ++i)
        if (pending_state[i].load() == PENDING_LISTED) unlink(pending_name[i]);
#endif
}

bool host_file_replacing() {
    for (int i = 0; i < PENDING_MAX; ++i)
        if (pending_state[i].load() != PENDING_FREE) return true;
    return false;
}

bool host_file_open(HostFile* file, const char* path, const char* mode) {
    *file = HostFile{};
    std::snprintf(file->target, sizeof file->target, "%s", path);
    file->replacing = mode[0] == 'w';
    if (file->replacing)
        open_replacement(file, mode);
    else
        file->fp = open_without_waiting(path, mode);
    return file->fp != nullptr;
}

FILE* host_file_read(const char* path) { return open_without_waiting(path, "rb"); }

FILE* host_file_write(const char* path, const char* mode) { return open_without_waiting(path, mode, false); }

const char* host_file_open_error() { return open_error; }

bool host_file_open_missing() { return open_missing; }

bool host_file_not_regular(const char* path) {
#ifdef _WIN32
    struct _stat64 st;
    return _stat64(path, &st) == 0 && !(st.st_mode & _S_IFREG);
#else
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
#endif
}

void host_path_shown(const char* path, char* out, size_t size) {
    constexpr size_t WHOLE = 80, HEAD = 48, TAIL = 28;
    const size_t n = std::strlen(path);
    if (n <= WHOLE)
        std::snprintf(out, size, "%s", path);
    else
        std::snprintf(out, size, "%.*s...%s", int(HEAD), path, path + n - TAIL);
}

void host_path_too_long(size_t bytes, size_t max, char* out, size_t size) {
    char have[32], most[32];
    grouped(bytes, have);
    grouped(max, most);
    if (bytes == 0)
        std::snprintf(out, size, "too long (more than %s bytes)", most);
    else
        std::snprintf(out, size, "too long (%s bytes; at most %s)", have, most);
}

int host_file_close(HostFile* file) {
    if (!file->fp) {
        errno = EBADF;
        return -1;
    }
    if (!file->replacing) {
        std::fclose(file->fp);
        *file = HostFile{};
        return 0;
    }
    // The first step that fails gives the reason; the rest still close.
    int error = file->failed ? (file->error ? file->error : EIO) : 0;
    if (!error && std::fflush(file->fp) != 0) error = errno_or_eio();
    if (!error && std::ferror(file->fp)) error = EIO;
    if (!error && !sync_file(file->fp)) error = errno_or_eio();
    if (std::fclose(file->fp) != 0 && !error) error = errno_or_eio();
#ifdef _WIN32
    if (!error) std::remove(file->replaced);
#endif
    if (!error && std::rename(file->temp, file->replaced) != 0) error = errno_or_eio();
    if (error)
        std::remove(file->temp);
    else
        sync_folder_of(file->replaced);
    // Listed until here: an end before the rename removes the temporary
    // file (the target keeps its old bytes), an end after it finds no file
    // by that name any more.
    pending_remove(file->pending);
    *file = HostFile{};
    if (!error) return 0;
    errno = error;
    return -1;
}

void host_file_prepare(HostFile* file, int io) {
    if (file->last_io != HOST_IO_NONE && file->last_io != io) std::fseek(file->fp, 0, SEEK_CUR);
    file->last_io = io;
}
