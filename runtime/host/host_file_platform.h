// What the host files' shared part (host_file.cpp) and their platform
// halves (host_file_posix.cpp, host_file_windows.cpp) give each other.
// Nothing outside these three files uses it.
#pragma once
#include <cstddef>
#include <cstdio>

#include "runtime/host/host_file.h"

namespace host_file_impl {

// Reasons a file does not open, beside the errno values.
constexpr int NOT_REGULAR_FILE = -1;
constexpr int LINK_REFUSED = -2;
constexpr int FILE_REFUSED = -3;

// ---- the shared part --------------------------------------------------------
// Notes why the last open failed (an errno value or a reason above), for
// host_file_open_error, host_file_open_missing and
// host_file_open_refused.
void note_open_failure(int reason);
// The places of the list of replacements in progress: enough for every
// file the game can hold open at once (the C library's and DOS's handles)
// and the settings file; a replacement that finds none is written all the
// same, unlisted.
constexpr int PENDING_MAX = 48;
// The temporary file listed at a place (the folder its replacement holds,
// its path); false when the place lists none. Safe in a signal handler.
bool pending_at(int place, int* folder, const char** temp);
// The part of a path after its last '/'.
const char* base_name(const char* path);

// ---- each platform ----------------------------------------------------------
// `bytes` random bytes from the system; false when it has none to give.
bool system_random(unsigned char* bytes, size_t count);
// Creates file->temp new and exclusively for the player alone: a
// descriptor, or -1 with errno set (EEXIST when the name is taken).
int create_exclusive(const HostFile* file, bool update);
// fopen of a file that is not replaced (see host_file_open and
// host_file_write): anything but a regular file is refused unless
// `regular_only` is false; links as `links` says. `path` lies below the
// held folder `in` when that is given. Notes the failure.
FILE* open_plain(const HostFolder* in, const char* path, const char* mode, bool regular_only, HostLinks links);
// For host_file_open with a "w" mode, once file->target is set: finds the
// file that the replacement replaces (file->replaced, file->folder), at
// `path` (below the held folder `in` when that is given), with the links
// that `links` trusts, and checks that it may be replaced; its permission
// bits, owner and group into file->mode, file->owner and file->group. 0,
// or why not (an errno value or a reason above).
int find_replaced(HostFile* file, const HostFolder* in, const char* path, HostLinks links);
// The temporary file's descriptor as a stream with fopen's mode; nullptr
// with errno set when it cannot be, the descriptor then closed.
FILE* temp_stream(int fd, const char* mode);
// Removes file->temp (a temporary file not put in place).
void remove_temp(const HostFile* file);
// Puts the replacement in place when `error` is 0: its permission bits,
// its bytes on the disk, the rename over the replaced file, the folder on
// the disk. The stream is closed whatever happens; a temporary file not put
// in place is removed. The first error (an errno value), or 0.
int put_in_place(HostFile* file, int error);
// Lets the replaced file's folder go.
void release_folder(HostFile* file);
// Holds folder->path in folder->fd or folder->handle (and folder->real);
// 0, or why not (an errno value).
int hold_folder(HostFolder* folder);
// Lets a held folder go.
void release_hold(HostFolder* folder);

}  // namespace host_file_impl
