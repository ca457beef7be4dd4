#include "runtime/host/host_file.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr const char* NOT_REGULAR = "not a regular file";
char open_error[128] = "";

void note_open_error(const char* reason) { std::snprintf(open_error, sizeof open_error, "%s", reason); }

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
    if (!f) note_open_error(std::strerror(errno));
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
        note_open_error(std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    FILE* f = nullptr;
    if (fstat(fd, &st) != 0 || (regular_only && !S_ISREG(st.st_mode))) {
        note_open_error(NOT_REGULAR);
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !(f = fdopen(fd, mode))) {
        note_open_error(std::strerror(errno));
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
    static unsigned temp_serial = 0;
    *file = HostFile{};
    std::snprintf(file->target, sizeof file->target, "%s", path);
    file->replacing = mode[0] == 'w';
    if (file->replacing && host_file_not_regular(path)) {
        note_open_error(NOT_REGULAR);
    } else if (file->replacing) {
        std::snprintf(file->temp, sizeof file->temp, "%s.%u.tmp", path, temp_serial++);
        file->pending = pending_add(file->temp);
        file->fp = open_without_waiting(file->temp, mode);
        if (!file->fp) {
            pending_remove(file->pending);
            file->pending = -1;
        }
    } else {
        file->fp = open_without_waiting(path, mode);
    }
    return file->fp != nullptr;
}

FILE* host_file_read(const char* path) { return open_without_waiting(path, "rb"); }

FILE* host_file_write(const char* path, const char* mode) { return open_without_waiting(path, mode, false); }

const char* host_file_open_error() { return open_error; }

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
    if (!file->fp) return -1;
    int result = 0;
    if (file->replacing) {
        bool ok = std::fflush(file->fp) == 0 && !std::ferror(file->fp) && !file->failed && sync_file(file->fp);
        if (std::fclose(file->fp) != 0) ok = false;
#ifdef _WIN32
        if (ok) std::remove(file->target);
#endif
        if (!ok || std::rename(file->temp, file->target) != 0) {
            std::remove(file->temp);
            result = -1;
        } else {
            sync_folder_of(file->target);
        }
        // Listed until here: an end before the rename removes the temporary
        // file (the target keeps its old bytes), an end after it finds no
        // file by that name any more.
        pending_remove(file->pending);
    } else {
        std::fclose(file->fp);
    }
    *file = HostFile{};
    return result;
}

void host_file_prepare(HostFile* file, int io) {
    if (file->last_io != HOST_IO_NONE && file->last_io != io) std::fseek(file->fp, 0, SEEK_CUR);
    file->last_io = io;
}
