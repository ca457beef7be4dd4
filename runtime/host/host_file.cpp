// The host files' rules that do not depend on the system: the reasons of
// failed opens, the names and the list of the temporary files, the steps
// of an open and a close, and paths as messages show them. The system's
// own calls are in host_file_posix.cpp and host_file_windows.cpp.
#include "runtime/host/host_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "runtime/host/host_file_platform.h"

using namespace host_file_impl;

namespace {

char open_error[128] = "";
bool open_missing = false;
bool open_refused = false;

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

// The temporary files of the replacements in progress, by folder and name,
// for a process that ends before it closes them (a second SIGINT or
// SIGTERM during the save).
enum : int { PENDING_FREE = 0, PENDING_NAMING = 1, PENDING_LISTED = 2 };
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
std::atomic<int> pending_state[PENDING_MAX];
int pending_folder[PENDING_MAX];
char pending_name[PENDING_MAX][sizeof HostFile::temp];

// Lists a temporary file before it exists, so that no moment between its
// creation and its rename goes unlisted; -1 when every place is taken.
int pending_add(int folder, const char* temp) {
    for (int i = 0; i < PENDING_MAX; ++i) {
        int expected = PENDING_FREE;
        if (pending_state[i].compare_exchange_strong(expected, PENDING_NAMING)) {
            pending_folder[i] = folder;
            std::memcpy(pending_name[i], temp, sizeof pending_name[i]);
            pending_state[i].store(PENDING_LISTED);
            return i;
        }
    }
    return -1;
}

// The random part of a temporary file's name: six letters and digits from
// the system's random bytes, so that nobody can name the file before it is
// made. Without them the clock and the process are mixed instead; the file
// is created exclusively all the same, so a name that exists is never used.
void random_part(char* out) {  // 7 bytes
    static const char SYMBOLS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (!system_random(bytes, sizeof bytes)) {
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

void pending_remove(int place) {
    if (place >= 0) pending_state[place].store(PENDING_FREE);
}

// Draws the temporary file's name beside file->replaced into file->temp,
// lists it among the replacements in progress and creates it, again with
// another name while the name is taken; the descriptor, or minus the errno
// value (nothing listed then). A name found taken is unlisted at once;
// only a process ending in that moment could remove what is there, and
// nobody can make a file at a name not yet drawn.
int create_temp(HostFile* file, bool update) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char part[7];
        random_part(part);
        std::snprintf(file->temp, sizeof file->temp, "%s.%s.tmp", file->replaced, part);
        file->pending = pending_add(file->folder, file->temp);
        const int fd = create_exclusive(file, update);
        if (fd >= 0) return fd;
        const int error = errno_or_eio();
        pending_remove(file->pending);
        file->pending = -1;
        if (error != EEXIST) return -error;
    }
    return -EEXIST;
}

}  // namespace

namespace host_file_impl {

void note_open_failure(int reason) {
    const char* text = reason == NOT_REGULAR_FILE ? "not a regular file"
                       : reason == LINK_REFUSED ? "a symbolic link that another user may have put there is not followed"
                       : reason == FILE_REFUSED ? "a file that another user may have put there is not used"
                                                : std::strerror(reason);
    std::snprintf(open_error, sizeof open_error, "%s", text);
    open_missing = reason == ENOENT;
    open_refused = reason == LINK_REFUSED || reason == FILE_REFUSED;
}

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool pending_at(int place, int* folder, const char** temp) {
    if (pending_state[place].load() != PENDING_LISTED) return false;
    *folder = pending_folder[place];
    *temp = pending_name[place];
    return true;
}

}  // namespace host_file_impl

bool host_file_replacing() {
    for (int i = 0; i < PENDING_MAX; ++i)
        if (pending_state[i].load() != PENDING_FREE) return true;
    return false;
}

namespace {

// host_file_open, of `path` below the held folder `in` when that is given.
bool open_file(HostFile* file, const HostFolder* in, const char* path, const char* mode, HostLinks links) {
    *file = HostFile{};
    const size_t length = host_path_join(file->target, sizeof file->target, in ? in->path : "", path);
    file->replacing = mode[0] == 'w';
    int error = length >= sizeof file->target ? ENAMETOOLONG : in ? in->error : 0;
    if (!error && !file->replacing) {
        file->fp = open_plain(in, path, mode, true, links);
        return file->fp != nullptr;
    }
    if (!error) error = find_replaced(file, in, path, links == HostLinks::TRUSTED_FILE ? links : HostLinks::TRUSTED);
    int fd = -1;
    if (!error && (fd = create_temp(file, std::strchr(mode, '+') != nullptr)) < 0) error = -fd;
    if (!error && !(file->fp = temp_stream(fd, mode))) {
        error = errno_or_eio();
        remove_temp(file);
    }
    if (!error) return true;
    pending_remove(file->pending);
    file->pending = -1;
    release_folder(file);
    note_open_failure(error);
    errno = error == NOT_REGULAR_FILE ? EINVAL : error == LINK_REFUSED || error == FILE_REFUSED ? EPERM : error;
    return false;
}

}  // namespace

bool host_file_open(HostFile* file, const char* path, const char* mode, HostLinks links) {
    return open_file(file, nullptr, path, mode, links);
}

bool host_file_open_in(HostFile* file, const HostFolder* folder, const char* name, const char* mode, HostLinks links) {
    return open_file(file, folder, name, mode, links);
}

bool host_folder_hold(HostFolder* folder, const char* path) {
    host_folder_release(folder);
    std::snprintf(folder->path, sizeof folder->path, "%s", path);
    folder->error = std::strlen(path) >= sizeof folder->path ? ENAMETOOLONG : hold_folder(folder);
    if (folder->error) note_open_failure(folder->error);
    return folder->error == 0;
}

void host_folder_release(HostFolder* folder) {
    if (folder->error == 0) release_hold(folder);
    *folder = HostFolder{};
}

FILE* host_file_read(const char* path) { return open_plain(nullptr, path, "rb", true, HostLinks::ANY); }

FILE* host_file_write(const char* path, const char* mode) {
    return open_plain(nullptr, path, mode, false, HostLinks::ANY);
}

const char* host_file_open_error() { return open_error; }

bool host_file_open_missing() { return open_missing; }

bool host_file_open_refused() { return open_refused; }

size_t host_path_join(char* out, size_t size, const char* folder, const char* name) {
    const size_t n = std::strlen(folder);
    const bool slash = n > 0 && folder[n - 1] != '/' && name[0];
    const int length = std::snprintf(out, size, "%s%s%s", folder, slash ? "/" : "", name);
    return length < 0 ? size_t(-1) : size_t(length);
}

int errno_or_eio() { return errno ? errno : EIO; }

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
    error = put_in_place(file, error);
    // Listed until here: an end before the rename removes the temporary
    // file (the target keeps its old bytes), an end after it finds no file
    // by that name any more.
    pending_remove(file->pending);
    release_folder(file);
    *file = HostFile{};
    if (!error) return 0;
    errno = error;
    return -1;
}

void host_file_prepare(HostFile* file, int io) {
    if (file->last_io != HOST_IO_NONE && file->last_io != io) std::fseek(file->fp, 0, SEEK_CUR);
    file->last_io = io;
}
