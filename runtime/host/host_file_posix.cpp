// The host files on systems other than Windows: opens that never wait on
// a FIFO, the way through symbolic links that follows only the links no
// other user could have put there, walked from a held folder or from the
// path's own, and replacements created and renamed through the folder they
// hold.
#ifndef _WIN32
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "runtime/host/host_file_platform.h"

using namespace host_file_impl;

namespace {

constexpr int LINKS_MAX = 40;  // links followed from one name, as Linux follows

// The open(2) flags of an fopen mode; false for a mode that is none.
bool mode_flags(const char* mode, int* flags) {
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') return false;
    const bool update = std::strchr(mode, '+') != nullptr;
    if (mode[0] == 'r')
        *flags = update ? O_RDWR : O_RDONLY;
    else
        *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    return true;
}

// Whether the entry `found` (a descriptor of a link itself, or of a file)
// may be trusted in the folder that holds it: the folder may be written by
// its owner alone (the group bits also carry an access list's mask), or
// the entry belongs to this process's user or to the folder's owner, so
// that no other user could have put it there. Linux applies this rule
// itself to links in sticky folders that everyone may write; here it holds
// in every folder.
bool trusted(int folder, int found) {
    struct stat f, l;
    if (fstat(folder, &f) != 0 || fstat(found, &l) != 0) return false;
    return (f.st_mode & (S_IWGRP | S_IWOTH)) == 0 || l.st_uid == geteuid() || l.st_uid == f.st_uid;
}

// Whether the folder is one of the system's process files (/proc), whose
// links the system itself resolves.
bool system_link(int folder) {
    struct statfs fs;
    return fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A path as the links spell it, one component more; false when it does
// not fit.
bool spell(char* path, size_t size, const char* part) {
    char longer[HOST_PATH_MAX];
    if (host_path_join(longer, sizeof longer, path, part) >= std::min(size, sizeof longer)) return false;
    std::memcpy(path, longer, std::strlen(longer) + 1);
    return true;
}

// Where a path leads: the folder that holds its file, held open, the
// file's name in it, and the file itself when it opened.
struct Walk {
    int folder = -1;
    int fd = -1;
    char name[NAME_MAX + 1] = {};      // "" until the last component is reached
    char spelled[HOST_PATH_MAX] = {};  // the file's path as the links spell it
};

// Where a walk begins: at the held folder it is given; else at the path's
// own folder, taken as named (the folder of a file the program opens by
// its path); or, for the way to a folder the program holds, at the root
// for a path that begins with '/' and at the working folder for any
// other, so that every link of the path is met on the way.
enum class From { HELD, OWN_FOLDER, TOP };

// The components of a path still to walk, a link's text put in place of
// the link.
using Rest = char[2 * HOST_PATH_MAX];

// Sets out on the way to `path` from where `from` says (`in` is the held
// folder): walk->folder held open, walk->spelled its path as the links
// spell it, and `rest` the components still to walk. 0, or an errno value.
int walk_begin(From from, const HostFolder* in, const char* path, Rest& rest, Walk* walk) {
    const char* slash = from == From::OWN_FOLDER ? std::strrchr(path, '/') : nullptr;
    if (std::snprintf(rest, sizeof rest, "%s", slash ? slash + 1 : path) >= int(sizeof rest)) return ENAMETOOLONG;
    if (from == From::HELD) {
        if (std::snprintf(walk->spelled, sizeof walk->spelled, "%s", in->path) >= int(sizeof walk->spelled))
            return ENAMETOOLONG;
        walk->folder = fcntl(in->fd, F_DUPFD_CLOEXEC, 0);
    } else if (from == From::TOP) {
        std::snprintf(walk->spelled, sizeof walk->spelled, "%s", path[0] == '/' ? "/" : "");
        walk->folder = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        const size_t folder_len = !slash ? 0 : slash == path ? 1 : size_t(slash - path);
        if (folder_len >= sizeof walk->spelled) return ENAMETOOLONG;
        std::memcpy(walk->spelled, path, folder_len);
        walk->spelled[folder_len] = 0;
        walk->folder = open(folder_len ? walk->spelled : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return walk->folder < 0 ? errno_or_eio() : 0;
}

// Takes the link `fd` (the link itself, met in walk->folder; closed here)
// on the way: only as `links` allows, and as one more of the links
// `followed`. What is still to walk becomes the link's text, then what
// followed the link (`rest` from `after`), from the root when the text
// begins with '/'. 0, or why not: an errno value or LINK_REFUSED.
int take_link(int fd, HostLinks links, Rest& rest, size_t after, int* followed, Walk* walk) {
    const bool refused = links != HostLinks::ANY && !trusted(walk->folder, fd);
    char text[HOST_PATH_MAX];
    const ssize_t got = refused ? 0 : readlinkat(fd, "", text, sizeof text);
    const int error = errno_or_eio();
    close(fd);
    if (refused) return LINK_REFUSED;
    if (got < 0) return error;
    if (size_t(got) >= sizeof text) return ENAMETOOLONG;
    if (++*followed > LINKS_MAX) return ELOOP;
    if (got == 0) return ENOENT;
    text[got] = 0;
    char next[sizeof rest];
    if (std::snprintf(next, sizeof next, "%s%s%s", text, rest[after] ? "/" : "", rest + after) >= int(sizeof next))
        return ENAMETOOLONG;
    std::memcpy(rest, next, sizeof rest);
    if (text[0] == '/') {
        const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return errno_or_eio();
        close(walk->folder);
        walk->folder = root;
        std::snprintf(walk->spelled, sizeof walk->spelled, "/");
    }
    return 0;
}

// Follows `path` to its file one component at a time from where `from`
// says (`in` is the held folder): each symbolic link met on the way is
// followed only as `links` allows, at most LINKS_MAX of them in all (the
// links of a chain each count), and its text is walked from the folder
// that holds it. The last component is opened with `flags` and O_NOFOLLOW
// (O_PATH only finds it), so that no link is ever followed unseen; with
// HostLinks::TRUSTED_FILE it must be trusted itself. A link in the
// system's process files (/proc) is followed as the system follows it, in
// one step, on the way and at the end of a walk from the TOP: its text
// need not name where it leads. A walk from the TOP may end at a folder
// (a path of slashes alone, a link to "/"): that folder is then the file. 0 with walk->fd open, or why not: an errno
// value (ENOENT with walk->name set: nothing is at the name, and a file
// made there would be the path's), NOT_REGULAR_FILE, LINK_REFUSED or
// FILE_REFUSED. walk->folder is held whatever the outcome once the first
// folder opened.
int walk_to(From from, const HostFolder* in, const char* path, int flags, HostLinks links, Walk* walk) {
    Rest rest;  // the components still to walk
    if (const int error = walk_begin(from, in, path, rest, walk)) return error;
    int followed = 0;
    for (size_t at = 0;;) {
        while (rest[at] == '/') ++at;
        if (!rest[at]) {  // the path ends at a folder
            if (from != From::TOP) return NOT_REGULAR_FILE;
            walk->fd = fcntl(walk->folder, F_DUPFD_CLOEXEC, 0);
            return walk->fd >= 0 ? 0 : errno_or_eio();
        }
        const size_t start = at, n = std::strcspn(rest + at, "/");
        if (n > NAME_MAX) return ENAMETOOLONG;
        char name[NAME_MAX + 1];
        std::memcpy(name, rest + at, n);
        name[n] = 0;
        for (at += n; rest[at] == '/'; ++at) {
        }
        const bool last = !rest[at];
        const size_t spelled_folder = std::strlen(walk->spelled);
        if (!spell(walk->spelled, sizeof walk->spelled, name)) return ENAMETOOLONG;
        if (last) std::memcpy(walk->name, name, n + 1);
        // Each component is looked at as it is, a link as the link itself.
        // A folder is asked for first, so that a folder mounted on demand
        // (autofs, a systemd automount) is mounted as the system's own walk
        // would mount it; anything else is then looked at as it is.
        const bool folder_first = !last || from == From::TOP;
        int fd = folder_first ? openat(walk->folder, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC) : -1;
        if (!folder_first || (fd < 0 && errno == ENOTDIR))
            fd = openat(walk->folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 && !(last && errno == ENOENT && (flags & O_CREAT))) return errno_or_eio();
        if (fd >= 0 && fstat(fd, &st) != 0) {
            const int error = errno_or_eio();
            close(fd);
            return error;
        }
        if (last && !S_ISLNK(st.st_mode) && flags != O_PATH) {
            // The file itself, opened as asked; a link put in its place in
            // between is looked at again.
            if (fd >= 0) close(fd);
            fd = openat(walk->folder, name, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno == ELOOP && ++followed <= LINKS_MAX) {
                walk->spelled[spelled_folder] = 0;
                walk->name[0] = 0;
                at = start;
                continue;
            }
            if (fd < 0) return errno_or_eio();
        }
        if (S_ISLNK(st.st_mode) && ((last && from != From::TOP) || !system_link(walk->folder))) {
            walk->spelled[spelled_folder] = 0;
            walk->name[0] = 0;
            if (const int error = take_link(fd, links, rest, at, &followed, walk)) return error;
            at = 0;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link of the system's own (a process's root or working
            // folder, a descriptor) leads where the system jumps, which its
            // text need not name (another mount namespace, a folder removed
            // meanwhile): the system takes that one step, on the way to a
            // folder or to a file, as the same rule allows.
            const bool refused = links != HostLinks::ANY && !trusted(walk->folder, fd);
            close(fd);
            if (refused) return LINK_REFUSED;
            if (++followed > LINKS_MAX) return ELOOP;
            fd = openat(walk->folder, name, O_PATH | O_CLOEXEC);
            if (fd < 0) return errno_or_eio();
            if (fstat(fd, &st) != 0) {
                const int error = errno_or_eio();
                close(fd);
                return error;
            }
        }
        if (last) {
            if (links == HostLinks::TRUSTED_FILE && !trusted(walk->folder, fd)) {
                close(fd);
                return FILE_REFUSED;
            }
            walk->fd = fd;
            return 0;
        }
        if (!S_ISDIR(st.st_mode)) {
            close(fd);
            return ENOTDIR;
        }
        close(walk->folder);
        walk->folder = fd;
    }
}

// Whether this process may replace the regular file `name` of the folder
// (found as `found`, a descriptor of its own): 0 with its permission bits,
// owner and group in file->mode, file->owner and file->group, else why
// not. A file with no write bit at all is read-only for everyone, root
// included. Otherwise the file is opened for writing and closed again, so
// that the system itself says (permission bits, access lists, a read-only
// mount); nothing is changed.
int writable(int folder, const char* name, int found, HostFile* file) {
    struct stat st;
    if (fstat(found, &st) != 0) return errno_or_eio();
    if (!S_ISREG(st.st_mode)) return NOT_REGULAR_FILE;
    if ((st.st_mode & 0222) == 0) return EACCES;
    const int fd = openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_or_eio();
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno_or_eio();
    else if (!S_ISREG(st.st_mode))
        error = NOT_REGULAR_FILE;
    else if ((st.st_mode & 0222) == 0)
        error = EACCES;
    close(fd);
    if (error) return error;
    file->mode = unsigned(st.st_mode & 0777);
    file->owner = st.st_uid;
    file->group = st.st_gid;
    return 0;
}

// The process's umask, which the system gives only by setting one.
mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Puts the rename on the disk: the folder that holds the file.
void sync_folder(int folder) {
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

namespace host_file_impl {

bool system_random(unsigned char* bytes, size_t count) {
    if (getrandom(bytes, count, GRND_NONBLOCK) == ssize_t(count)) return true;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    const bool got = fd >= 0 && read(fd, bytes, count) == ssize_t(count);
    if (fd >= 0) close(fd);
    return got;
}

int create_exclusive(const HostFile* file, bool update) {
    return openat(file->folder, base_name(file->temp),
                  (update ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The file is opened without blocking (a FIFO would wait for the other
// end) and refused unless it turns out to be a regular file (when
// `regular_only`), and then becomes a blocking stream as usual.
FILE* open_plain(const HostFolder* in, const char* path, const char* mode, bool regular_only, HostLinks links) {
    int flags = 0;
    if (!mode_flags(mode, &flags)) {
        note_open_failure(EINVAL);
        return nullptr;
    }
    int fd = -1;
    if (in || links != HostLinks::ANY) {
        Walk walk;
        const int error = walk_to(in ? From::HELD : From::OWN_FOLDER, in, path, flags | O_NONBLOCK, links, &walk);
        if (walk.folder >= 0) close(walk.folder);
        if (error) {
            note_open_failure(error);
            return nullptr;
        }
        fd = walk.fd;
    } else if ((fd = open(path, flags | O_NONBLOCK, 0666)) < 0) {
        note_open_failure(errno_or_eio());
        return nullptr;
    }
    struct stat st;
    FILE* f = nullptr;
    if (fstat(fd, &st) != 0 || (regular_only && !S_ISREG(st.st_mode))) {
        note_open_failure(NOT_REGULAR_FILE);
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !(f = fdopen(fd, mode))) {
        note_open_failure(errno_or_eio());
    }
    if (!f) close(fd);
    return f;
}

int find_replaced(HostFile* file, const HostFolder* in, const char* path, HostLinks links) {
    Walk walk;
    int error = walk_to(in ? From::HELD : From::OWN_FOLDER, in, path, O_PATH, links, &walk);
    file->folder = walk.folder;
    const bool exists = error == 0;
    if (error == ENOENT && walk.name[0]) error = 0;  // nothing there yet: the file is made
    if (!error) std::memcpy(file->replaced, walk.spelled, sizeof file->replaced);
    if (exists) {
        error = writable(walk.folder, walk.name, walk.fd, file);
        close(walk.fd);
    } else {
        file->mode = unsigned(0666 & ~current_umask());
    }
    return error;
}

FILE* temp_stream(int fd, const char* mode) {
    FILE* f = fdopen(fd, mode);
    if (!f) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

void remove_temp(const HostFile* file) { unlinkat(file->folder, base_name(file->temp), 0); }

int put_in_place(HostFile* file, int error) {
    const int fd = fileno(file->fp);
    // The replaced file's owner and group first, where this process may
    // give them (root): a change of owner would clear the set-ID bits that
    // the permission bits never give anyway. Elsewhere the file stays the
    // player's.
    if (!error && file->owner >= 0 && fchown(fd, uid_t(file->owner), gid_t(file->group)) != 0 && errno != EPERM &&
        errno != EINVAL)
        error = errno_or_eio();
    struct stat st {};
    if (!error && fstat(fd, &st) != 0) error = errno_or_eio();
    if (!error && unsigned(st.st_mode & 07777) != file->mode && fchmod(fd, mode_t(file->mode)) != 0)
        error = errno_or_eio();
    if (!error && fsync(fd) != 0) error = errno_or_eio();
    if (std::fclose(file->fp) != 0 && !error) error = errno_or_eio();
    file->fp = nullptr;
    if (!error && renameat(file->folder, base_name(file->temp), file->folder, base_name(file->replaced)) != 0)
        error = errno_or_eio();
    if (error)
        remove_temp(file);
    else
        sync_folder(file->folder);
    return error;
}

void release_folder(HostFile* file) {
    if (file->folder >= 0) close(file->folder);
    file->folder = -1;
}

// The way to the folder is walked from the root or the working folder one
// name at a time, each link on it taken as HostLinks::TRUSTED takes it:
// a link that another user may have put in a folder on the way refuses
// the hold, as it would refuse a file's open. The folders themselves are
// trusted as their owners: whoever may write a folder on the way can put
// a folder of their own in place of the next one before the hold.
int hold_folder(HostFolder* folder) {
    if (!folder->path[0]) return ENOENT;  // as the system takes an empty path
    Walk walk;
    int error = walk_to(From::TOP, nullptr, folder->path, O_PATH, HostLinks::TRUSTED, &walk);
    if (walk.folder >= 0) close(walk.folder);
    struct stat st;
    if (!error && fstat(walk.fd, &st) != 0) error = errno_or_eio();
    if (!error && !S_ISDIR(st.st_mode)) error = ENOTDIR;
    if (error) {
        if (walk.fd >= 0) close(walk.fd);
        return error;
    }
    folder->fd = walk.fd;
    return 0;
}

void release_hold(HostFolder* folder) { close(folder->fd); }

}  // namespace host_file_impl

void host_file_drop_replacements() {
    for (int i = 0; i < PENDING_MAX; ++i) {
        int folder = -1;
        const char* temp = nullptr;
        if (pending_at(i, &folder, &temp)) unlinkat(folder, base_name(temp), 0);
    }
}

bool host_file_not_regular(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

#endif
