// The host files on Windows. Links are the system's business here: reads
// and the way to a held folder follow them as the system does (the links
// rule of HostLinks is not applied: making a symbolic link takes a
// privilege there, though a junction, which any user who may write a
// folder can make, does not), and a replacement is made at the name it
// was given (a link there is replaced, never written through). The
// replacement is moved over the old file in one step. A held folder is
// opened so that no one may delete it, or rename it, while it is held, and
// its files are opened by the path the system gave for it then.
#ifdef _WIN32
#define _CRT_RAND_S  // rand_s, the system's random numbers
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/host/host_file_platform.h"

using namespace host_file_impl;

namespace {

// Whether this process may write the file at `path` (not read-only); 0,
// else why not.
int writable(const char* path) { return _access(path, 2) == 0 ? 0 : errno_or_eio(); }

// The errno value of the system's last error, as far as the messages need.
int last_error_errno() {
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    default: return EIO;
    }
}

// The path of a file below a held folder (`in`), or `path` itself: into
// out; false when it does not fit.
bool path_in(const HostFolder* in, const char* path, char* out, size_t size) {
    return host_path_join(out, size, in ? in->real : "", path) < size;
}

}  // namespace

namespace host_file_impl {

bool system_random(unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        unsigned int r = 0;
        if (rand_s(&r) != 0) return false;
        bytes[i] = (unsigned char)r;
    }
    return true;
}

int create_exclusive(const HostFile* file, bool update) {
    return _open(file->temp, (update ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

// A path that names anything but a regular file is refused before it is
// opened (when `regular_only`).
FILE* open_plain(const HostFolder* in, const char* name, const char* mode, bool regular_only, HostLinks) {
    char path[HOST_PATH_MAX];
    if (!path_in(in, name, path, sizeof path)) {
        note_open_failure(ENAMETOOLONG);
        return nullptr;
    }
    if (regular_only && host_file_not_regular(path)) {
        note_open_failure(NOT_REGULAR_FILE);
        return nullptr;
    }
    FILE* f = std::fopen(path, mode);
    if (!f) note_open_failure(errno_or_eio());
    return f;
}

int find_replaced(HostFile* file, const HostFolder* in, const char* path, HostLinks) {
    if (!path_in(in, path, file->replaced, sizeof file->replaced)) return ENAMETOOLONG;
    struct _stat64 st;
    const bool exists = _stat64(file->replaced, &st) == 0;
    return host_file_not_regular(file->replaced) ? NOT_REGULAR_FILE : exists ? writable(file->replaced) : 0;
}

FILE* temp_stream(int fd, const char* mode) {
    FILE* f = _fdopen(fd, mode);
    if (!f) {
        const int error = errno;
        _close(fd);
        errno = error;
    }
    return f;
}

void remove_temp(const HostFile* file) { std::remove(file->temp); }

int put_in_place(HostFile* file, int error) {
    if (!error && _commit(_fileno(file->fp)) != 0) error = errno_or_eio();
    if (std::fclose(file->fp) != 0 && !error) error = errno_or_eio();
    file->fp = nullptr;
    if (!error && !MoveFileExA(file->temp, file->replaced, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = last_error_errno();
    if (error) remove_temp(file);
    return error;
}

void release_folder(HostFile*) {}

// The folder is opened for passing through (an access that the share mode
// counts against later opens, as it does not count a handle that may only
// read attributes), and shared for reading and writing but not for
// deleting: a rename or a move needs the delete access that this refuses,
// so while the handle is open no one can rename, move or remove the
// folder. Its files are then opened by its final path (links and
// junctions on the way followed).
int hold_folder(HostFolder* folder) {
    HANDLE h = CreateFileA(folder->path, FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error_errno();
    BY_HANDLE_FILE_INFORMATION info;
    char real[HOST_PATH_MAX];
    int error = 0;
    DWORD n = 0;
    if (!GetFileInformationByHandle(h, &info))
        error = last_error_errno();
    else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        error = ENOTDIR;
    else if ((n = GetFinalPathNameByHandleA(h, real, sizeof real, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) == 0)
        error = last_error_errno();
    else if (n >= sizeof real)
        error = ENAMETOOLONG;
    if (error) {
        CloseHandle(h);
        return error;
    }
    // "\\?\C:\games\vak" is "C:\games\vak", "\\?\UNC\server\share" is
    // "\\server\share".
    const bool unc = std::strncmp(real, "\\\\?\\UNC\\", 8) == 0;
    const bool local = !unc && std::strncmp(real, "\\\\?\\", 4) == 0;
    std::snprintf(folder->real, sizeof folder->real, "%s%s", unc ? "\\\\" : "", real + (unc ? 8 : local ? 4 : 0));
    folder->handle = h;
    return 0;
}

void release_hold(HostFolder* folder) { CloseHandle(HANDLE(folder->handle)); }

}  // namespace host_file_impl

// An open file cannot be removed here: the process waits for
// host_file_replacing() instead.
void host_file_drop_replacements() {}

bool host_file_not_regular(const char* path) {
    struct _stat64 st;
    return _stat64(path, &st) == 0 && !(st.st_mode & _S_IFREG);
}

#endif
