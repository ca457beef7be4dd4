// The emulated DOS and video BIOS behind the DOS program's software
// interrupts, and the translation of DOS file names into host paths under
// the game folder that the C-library file natives share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cpu/cpu.h"

struct HostFile;

// DOS error codes reported in AX with CF = 1.
enum DosError : uint16_t {
    DOS_ERR_FUNCTION = 1,
    DOS_ERR_FILE_NOT_FOUND = 2,
    DOS_ERR_PATH_NOT_FOUND = 3,
    DOS_ERR_TOO_MANY_FILES = 4,
    DOS_ERR_HANDLE = 6,
    DOS_ERR_SEEK = 25,
};

constexpr int DOS_HANDLES = 20;
constexpr int DOS_FIRST_HANDLE = 5;
constexpr size_t DOS_GAME_DIR_MAX = 1023;
constexpr size_t DOS_NAME_MAX = 259;

// INT n of the DOS program: 10h and 21h are served, anything else is
// reported and ignored.
void dos_int(CpuState* cpu, uint8_t number);
void dos_int21(CpuState* cpu);

// The folder every DOS name resolves under ("." until set); closes every
// open DOS handle and forgets the failures of the folder before. The
// folder is held from here on (host_folder_hold): its files are found and
// opened through the hold, one name at a time, so that names on the way
// to it that change afterwards change nothing. A folder that cannot be
// held fails each open with the reason. False when the way to it holds a
// symbolic link that another user may have put there (see
// dos_game_folder_trusted), after its line on stderr.
bool dos_set_game_dir(const char* folder);
// Whether the way to a game folder may be taken: false, after the line
// "game folder FOLDER: a symbolic link that another user may have put
// there is not followed" on stderr, when host_folder_hold refuses a link
// on it. A folder that is not there, or cannot be held for another
// reason, is the game files' to tell when the game opens them. Holds
// nothing.
bool dos_game_folder_trusted(const char* folder);
// The folder as it was named.
const char* dos_game_dir();

// Translates a DOS name into a host path under the game folder, as the
// messages name it: the folder as named, then the name's components. Each
// component is matched case-insensitively when the exact name does not
// exist. Returns 0, or -1 for a name that would leave the folder (a rooted
// name, another drive than C:, a ".." component), or -2 for one whose path
// would be longer than DOS_GAME_DIR_MAX or out_size - 1 (never cut to a
// shorter name); out is then empty.
int dos_path_to_host(const char* dos_name, char* out, size_t out_size);

// Opens the host file of a DOS name with a host mode (as
// host_file_open_in, in the held game folder); false when the name would
// leave the folder or the file does not open, which is remembered with its
// reason for dos_file_failed.
bool dos_file_open(HostFile* file, const char* dos_name, const char* mode);
// Whether something is at a DOS name in the game folder (links followed),
// and its size.
bool dos_file_size(const char* dos_name, long long* size);
// Whether the last failed open of a DOS name (in any case) failed because
// nothing is at its path (also a link that leads nowhere): a file that is
// there but cannot be read, or is no regular file, is not missing.
bool dos_file_missing(const char* dos_name);
// A DOS name's file whose close failed (a replacement that could not be
// put in place), remembered with the reason (an errno value) for
// dos_file_failed.
void dos_file_close_failed(const char* dos_name, int error);
// Why the last open or close of a DOS name failed, as remembered; "cannot
// be opened" when no failure of that name is.
const char* dos_file_reason(const char* dos_name);

// Opens a host file for a DOS name: a handle 5..19, or -2 (open failed),
// -3 (create failed), -4 (no free handle).
int dos_open(const char* dos_name, int access_mode, bool create);

// A file the DOS program cannot go on without: it could not be opened, or
// it asks for more memory than there is, and the program ends. Reported at
// once on stderr as "game file PATH: REASON" (a null reason: why the
// file's last open failed); the run then ends with GAME_FILE_FAILED_STATUS
// whatever exit code the DOS program gives.
constexpr int GAME_FILE_FAILED_STATUS = 1;
void dos_file_failed(const char* dos_name, const char* reason);
bool dos_file_failure();

// A read of a game file that the file's end cut short. The DOS program
// plays on with the bytes it got, as it would on DOS (it never checks);
// one line on stderr says so, once per file and game folder:
// "game file PATH: ends N bytes short of a record the game reads; playing
// on", N being what the first short read missed (later reads of the file
// add nothing). The game reads only whole records of its files, so an
// intact folder never gives the line.
void dos_file_read_short(const HostFile* file, uint32_t missing);

// Copies a NUL-terminated guest string of at most size - 1 characters.
void guest_string(uint16_t seg, uint16_t off, char* out, size_t size);
