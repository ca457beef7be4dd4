// Host files that replace their target only when they are closed.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdio>

constexpr size_t HOST_PATH_MAX = 1300;

// A host file that may replace its target only when it is closed: files
// opened with a "w" mode are written to a temporary file and renamed over
// the target by host_file_close, so a failed or interrupted write never
// leaves a truncated file.
//
// The temporary file lies in the folder of the file it replaces: the
// target, or, when the target is a symbolic link, the end of its chain of
// links (that file is replaced; the links stay links). Only links that no
// other user could have put there are followed (see HostLinks). The
// folder is opened once and held: the temporary file is created and
// renamed through that handle, so no name changed during the save sends
// it elsewhere. Its name is the replaced file's with a random part and
// ".tmp" added ("SCORE.DAT.k3J9xQ.tmp"), and it is created new and
// exclusively, for the player alone: never through a name or a link that
// exists, whatever was planted there. Just before the rename it is given
// the replaced file's owner and group where the system lets this process
// give them (root; elsewhere it stays the player's), then the replaced
// file's permission bits (a new file: 0666 less the umask), never a
// set-user-ID, set-group-ID or sticky bit. A replaced file that this
// process may not write, or that has no write bit at all (also for root),
// is refused, as DOS refuses to open a read-only file for writing.
struct HostFile {
    FILE* fp = nullptr;
    bool replacing = false;
    bool failed = false;               // a write failed: the target is left as it was
    int error = 0;                     // why it failed (an errno value; 0: not known)
    int last_io = 0;                   // HOST_IO_NONE, HOST_IO_READ or HOST_IO_WRITE
    int pending = -1;                  // its place among the replacements in progress
    int folder = -1;                   // the replaced file's folder, held (not on Windows)
    unsigned mode = 0;                 // the permission bits the replacement gets
    long long owner = -1, group = -1;  // the replaced file's owner and group (-1: a new file)
    char target[HOST_PATH_MAX] = {};   // the path as it was opened (in a held folder: its path as named, then the name)
    char replaced[HOST_PATH_MAX] = {};  // the file the rename replaces, as the links spell it
    char temp[HOST_PATH_MAX + 16] = {};
};

// A folder held from host_folder_hold to host_folder_release: the files
// found and opened in it through the hold (host_file_open_in, and
// host_find_path's HostFolder form) are those of the folder that its name
// led to when it was held, whatever becomes of the names on the way to it
// afterwards (a folder above renamed, a name on the way made a link). On
// systems other than Windows the hold is a descriptor of the folder, and
// every file is reached from it one name at a time. On Windows the folder
// is opened with a share mode that lets no one delete it, which a rename
// needs too, so that it cannot be renamed, moved or removed while held;
// its files are opened by the path the system gave for it when it was
// held (links and junctions on the way followed then).
struct HostFolder {
    int fd = -1;                    // the hold's descriptor (not on Windows)
    void* handle = nullptr;         // the hold's handle (Windows)
    int error = EBADF;              // 0 while held, else why not (as for an open; EBADF: never held)
    char path[HOST_PATH_MAX] = {};  // as named: what messages show
    char real[HOST_PATH_MAX] = {};  // where its files are opened (Windows)
};

// Which symbolic links host_file_open follows on its way to the file.
// TRUSTED follows a link (and each link of a chain) only where no other
// user could have put it: the folder that holds it may be written by its
// owner alone, or the link belongs to this process's user or to that
// folder's owner. Any other link refuses the open
// (host_file_open_refused), and nothing is read, written or created
// through it. The files that the program replaces are opened so ("w"
// modes always are). TRUSTED_FILE holds the file itself to the same rule:
// in a folder that others may write, another user's file there is refused
// too. The folder of the path itself is taken as named (by
// host_file_open; host_file_open_in starts from the held folder).
//
// The program's two choices, and why they differ: SCORE.DAT is opened
// TRUSTED (runtime/dos/dos.cpp), the settings file TRUSTED_FILE
// (launcher/settings.cpp). Another user's SCORE.DAT in a game folder that
// others may write is read and replaced: the players who share a folder
// share its table, and the file can give the game no more than a table of
// scores, since a save replaces it in its own folder and never writes
// through it. Another user's vaktolbrin.ini in a working folder that
// others may write is neither read nor used: it would choose the game
// folder and the executable that the player's run takes.
enum class HostLinks { ANY, TRUSTED, TRUSTED_FILE };

enum { HOST_IO_NONE = 0, HOST_IO_READ = 1, HOST_IO_WRITE = 2 };

// Call before each read (HOST_IO_READ) or write (HOST_IO_WRITE): when the
// direction changes, a seek to the current position lets the C library
// switch between reading and writing, as the C standard requires.
void host_file_prepare(HostFile* file, int io);

// Opens path with a host mode ("rb", "r+b", "w+b", ...); false when it
// does not open, host_file_open_error() then names why. Only a regular
// file opens: a FIFO, a device or a folder is refused at once, without the
// wait that opening or reading one can mean, and a "w" mode does not
// replace one (nor a link to one).
bool host_file_open(HostFile* file, const char* path, const char* mode, HostLinks links = HostLinks::ANY);
// host_file_open of the file `name` below a held folder: its
// '/'-separated components are walked one at a time from the hold, each
// link met as `links` says. file->target is the folder's path as named,
// '/' and `name`, for the messages. A folder that is not held fails every
// open with the reason it is not.
bool host_file_open_in(HostFile* file, const HostFolder* folder, const char* name, const char* mode,
                       HostLinks links = HostLinks::ANY);
// Holds the folder at `path`, letting go of any folder held before by
// `folder`; false when it cannot be, folder->error then says why, as
// host_file_open_error does. The way to it is walked from the root, or
// from the working folder for a relative path, one name at a time, and
// each symbolic link on it (each link of a chain) is followed as
// HostLinks::TRUSTED follows it: one that another user may have put there
// refuses the hold (host_file_open_refused), so that no one but the
// player and the owners of the folders on the way chooses the folder. A
// folder on the way is trusted as its owner, as the system trusts it:
// whoever may write it may have put the folder below there. On Windows
// the way is the system's, links and junctions followed.
bool host_folder_hold(HostFolder* folder, const char* path);
void host_folder_release(HostFolder* folder);
// A regular file opened for reading as a plain stream (closed with
// fclose), refused at once like host_file_open refuses it; nullptr when it
// does not open.
FILE* host_file_read(const char* path);
// A capture file (a screenshot, the WAV, the call trace) opened for
// writing with fopen's mode, created or emptied. Anything the user names
// may take the bytes (a device, or a FIFO that a reader has open), but the
// open never waits: a FIFO without a reader is refused at once.
FILE* host_file_write(const char* path, const char* mode);
// Why the last host_file_open, host_file_read, host_file_write or
// host_folder_hold failed: the system's reason, or one of the program's
// ("not a regular file", a link or a file not trusted).
const char* host_file_open_error();
// Whether that failure means that nothing is at the path (also a link
// that leads nowhere), rather than something that cannot be opened.
bool host_file_open_missing();
// Whether that failure was a link, or a file, that HostLinks::TRUSTED or
// TRUSTED_FILE does not trust (for a hold: a link on the way).
bool host_file_open_refused();
// Whether something other than a regular file is at path (a FIFO, a
// device, a folder); a missing path is not. Nothing is opened.
bool host_file_not_regular(const char* path);
// Closes the file, putting a replacement in place; 0, or -1 when the
// replacement could not be completed: the old file then stays as it was,
// the temporary file is removed, and errno holds the reason (ENOSPC for a
// full disk, which often shows only when the bytes reach the disk at the
// close, EACCES, EIO for a failed write whose reason is not known). On
// Windows the replacement is one move over the old file (never a removal
// and a rename).
int host_file_close(HostFile* file);

// Removes the temporary file of every replacement not yet put in place, so
// that a process about to end leaves each target as it was and nothing
// beside it. Safe in a signal handler (it only unlinks), on any thread; the
// process must end right after it. Nothing on Windows, where an open file
// cannot be removed: there the process waits for host_file_replacing().
void host_file_drop_replacements();
// Whether a replacement is open or being put in place.
bool host_file_replacing();

// `folder`, '/' and `name` joined into out, as every host path below a
// folder is joined: no '/' after a folder that ends in one or before an
// empty name, and an empty folder gives the name alone. The length of the
// whole join, as snprintf gives it: a join of `size` bytes or more did not
// fit (out then holds it cut). out may be null when size is 0.
size_t host_path_join(char* out, size_t size, const char* folder, const char* name);
// errno, or EIO where a failed call left none (a write that wrote
// nothing, a stream's error flag).
int errno_or_eio();

// A path as a one-line message shows it: whole up to 80 characters, else
// its beginning and its end around "...".
void host_path_shown(const char* path, char* out, size_t size);
// Why a path of `bytes` bytes cannot be used where at most `max` fit:
// "too long (1,100 bytes; at most 1,023)"; a `bytes` of 0 stands for a
// length known only to be over the limit ("too long (more than 1,023
// bytes)").
void host_path_too_long(size_t bytes, size_t max, char* out, size_t size);
