#include "runtime/dos/dos.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "runtime/host/exit.h"
#include "runtime/host/find_path.h"
#include "runtime/host/host_file.h"
#include "runtime/memory/memory.h"
#include "runtime/video/vga.h"

namespace {

char game_dir[DOS_GAME_DIR_MAX + 1] = ".";
// The game folder, held from dos_set_game_dir on: every DOS name is found
// and opened through it, so that the names on the way to the folder can
// change during the run without changing where its files are.
HostFolder game_folder;
HostFile handles[DOS_HANDLES];

// The last name that did not open or close, why, and whether nothing was
// at its path; whether the program has given up on a file.
char failed_name[DOS_NAME_MAX + 1];
char failed_reason[128];
bool failed_missing = false;
bool file_failure = false;
// The length of the last host path that was too long to hold.
size_t too_long_bytes = 0;

// The host paths of the files whose end has cut a read short.
std::vector<std::string> short_files;

void set_carry_result(CpuState* cpu, bool failed, uint16_t ax) {
    cpu->CF = failed;
    cpu->AX = ax;
}

HostFile* open_handle(CpuState* cpu) {
    uint16_t h = cpu->BX;
    if (h < DOS_FIRST_HANDLE || h >= DOS_HANDLES || !handles[h].fp) {
        set_carry_result(cpu, true, DOS_ERR_HANDLE);
        return nullptr;
    }
    return &handles[h];
}

void int10(CpuState* cpu) {
    switch (cpu->AX >> 8) {
    case 0x00:
        if ((cpu->AX & 0x7F) == 0x13) vga_set_mode13(&vga_state);
        break;
    case 0x0F:
        cpu->AX = 0x2813;
        cpu->BX &= 0x00FF;
        break;
    default: break;
    }
}

void open_or_create(CpuState* cpu, bool create) {
    char name[DOS_NAME_MAX + 1];
    guest_string(cpu->DS, cpu->DX, name, sizeof name);
    int r = dos_open(name, cpu->AX & 0xFF, create);
    if (r < 0)
        set_carry_result(cpu, true, uint16_t(-r));
    else
        set_carry_result(cpu, false, uint16_t(r));
}

// The links that may lead to a file: the high-score file, which the
// program replaces, is reached only through links that no other user
// could have put there, at its start-up read as at its save (and another
// user's file itself is taken: see HostLinks); the other game files as
// the system would follow them.
HostLinks links_of(const char* below) {
    const char* slash = std::strrchr(below, '/');
    return strcasecmp(slash ? slash + 1 : below, gd::HISCORE_FILE) == 0 ? HostLinks::TRUSTED : HostLinks::ANY;
}

// The components of a DOS name below the game folder, into `below`
// (DOS_NAME_MAX + 1 bytes), each matched in any case through the folder's
// hold when the exact name does not exist; whether something is there and
// its size into *size when asked. 0, or -1 for a name that would leave the
// folder (a rooted name, another drive than C:, a ".." component), or -2
// for one whose host path would be longer than DOS_GAME_DIR_MAX (never cut
// to a shorter name; too_long_bytes says how long).
int find_below(const char* dos_name, char* below, bool* exists = nullptr, long long* size = nullptr) {
    below[0] = 0;
    char name[DOS_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%s", dos_name ? dos_name : "");
    char* p = name;
    if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') {
        if ((p[0] | 0x20) != 'c') return -1;  // only the current drive
        p += 2;
    }
    for (char* q = p; *q; ++q)
        if (*q == '\\') *q = '/';
    if (*p == '/') return -1;  // rooted names would leave the game folder

    // The whole path's length counts: a name that does not fit is never
    // cut to one that does, it is too long to open.
    char given[DOS_NAME_MAX + 1];
    size_t len = 0;
    for (char* part = std::strtok(p, "/"); part; part = std::strtok(nullptr, "/")) {
        if (std::strcmp(part, ".") == 0) continue;
        if (std::strcmp(part, "..") == 0) return -1;
        len += size_t(std::snprintf(given + len, sizeof given - len, "%s%s", len ? "/" : "", part));
    }
    given[len] = 0;
    const size_t joined = host_path_join(nullptr, 0, game_dir, given);
    if (joined > DOS_GAME_DIR_MAX) {
        too_long_bytes = joined;
        return -2;
    }
    const bool there = host_find_path(game_folder, given, below, DOS_NAME_MAX + 1, size);
    if (exists) *exists = there;
    return 0;
}

// Whether the hold of the game folder `named` that just failed was
// refused for a link on the way; if so, says so.
bool refused_on_the_way(const char* named) {
    if (!host_file_open_refused()) return false;
    char shown[96];
    host_path_shown(named, shown, sizeof shown);
    std::fprintf(stderr, "game folder %s: %s\n", shown, host_file_open_error());
    return true;
}

}  // namespace

void guest_string(uint16_t seg, uint16_t off, char* out, size_t size) {
    if (size == 0) return;
    size_t i = 0;
    for (; i + 1 < size; ++i) {
        char c = char(mem_read8(seg, uint16_t(off + i)));
        if (c == 0) break;
        out[i] = c;
    }
    out[i] = 0;
}

bool dos_set_game_dir(const char* folder) {
    std::snprintf(game_dir, sizeof game_dir, "%s", folder ? folder : ".");
    size_t len = std::strlen(game_dir);
    while (len > 1 && (game_dir[len - 1] == '/' || game_dir[len - 1] == '\\')) game_dir[--len] = 0;
    for (int h = DOS_FIRST_HANDLE; h < DOS_HANDLES; ++h)
        if (handles[h].fp) host_file_close(&handles[h]);
    // A folder that cannot be held fails each file's open with the reason,
    // as a missing folder did before it was held: the game says which file
    // it could not do without when it first needs one.
    const bool held = host_folder_hold(&game_folder, game_dir);
    failed_name[0] = 0;
    failed_missing = false;
    file_failure = false;
    short_files.clear();
    return held || !refused_on_the_way(folder ? folder : ".");
}

bool dos_game_folder_trusted(const char* folder) {
    HostFolder held;
    const bool refused = !host_folder_hold(&held, folder) && refused_on_the_way(folder);
    host_folder_release(&held);
    return !refused;
}

const char* dos_game_dir() { return game_dir; }

int dos_path_to_host(const char* dos_name, char* out, size_t out_size) {
    if (out_size == 0) return -1;
    out[0] = 0;
    char below[DOS_NAME_MAX + 1];
    const int found = find_below(dos_name, below);
    if (found != 0) return found;
    const size_t joined = host_path_join(out, out_size, game_dir, below);
    if (joined < out_size) return 0;
    too_long_bytes = joined;
    out[0] = 0;
    return -2;
}

bool dos_file_open(HostFile* file, const char* dos_name, const char* mode) {
    char below[DOS_NAME_MAX + 1];
    const int found = find_below(dos_name, below);
    if (found == 0 && host_file_open_in(file, &game_folder, below, mode, links_of(below))) return true;
    std::snprintf(failed_name, sizeof failed_name, "%s", dos_name ? dos_name : "");
    failed_missing = found == 0 && host_file_open_missing();
    if (found == -2)
        host_path_too_long(too_long_bytes, DOS_GAME_DIR_MAX, failed_reason, sizeof failed_reason);
    else
        std::snprintf(failed_reason, sizeof failed_reason, "%s",
                      found == 0 ? host_file_open_error() : "outside the game folder");
    return false;
}

bool dos_file_size(const char* dos_name, long long* size) {
    char below[DOS_NAME_MAX + 1];
    bool exists = false;
    return find_below(dos_name, below, &exists, size) == 0 && exists;
}

bool dos_file_missing(const char* dos_name) { return failed_missing && strcasecmp(dos_name, failed_name) == 0; }

void dos_file_close_failed(const char* dos_name, int error) {
    std::snprintf(failed_name, sizeof failed_name, "%s", dos_name);
    std::snprintf(failed_reason, sizeof failed_reason, "%s", std::strerror(error));
    failed_missing = false;
}

const char* dos_file_reason(const char* dos_name) {
    return strcasecmp(dos_name, failed_name) == 0 ? failed_reason : "cannot be opened";
}

void dos_file_failed(const char* dos_name, const char* reason) {
    if (!reason) reason = dos_file_reason(dos_name);
    char path[DOS_GAME_DIR_MAX + 1];
    const int joined = dos_path_to_host(dos_name, path, sizeof path);
    if (joined == -2) {
        char whole[DOS_GAME_DIR_MAX + DOS_NAME_MAX + 2];
        host_path_join(whole, sizeof whole, game_dir, dos_name);
        host_path_shown(whole, path, sizeof path);
    } else if (joined != 0) {
        std::snprintf(path, sizeof path, "%s", dos_name);
    }
    std::fprintf(stderr, "game file %s: %s\n", path, reason);
    file_failure = true;
}

bool dos_file_failure() { return file_failure; }

void dos_file_read_short(const HostFile* file, uint32_t missing) {
    if (std::find(short_files.begin(), short_files.end(), file->target) != short_files.end()) return;
    short_files.emplace_back(file->target);
    std::fprintf(stderr, "game file %s: ends %u byte%s short of a record the game reads; playing on\n", file->target,
                 unsigned(missing), missing == 1 ? "" : "s");
}

int dos_open(const char* dos_name, int access_mode, bool create) {
    HostFile file;
    const char* mode = create ? "w+b" : (access_mode & 3) ? "r+b" : "rb";
    if (!dos_file_open(&file, dos_name, mode)) return create ? -3 : -2;
    for (int h = DOS_FIRST_HANDLE; h < DOS_HANDLES; ++h) {
        if (!handles[h].fp) {
            handles[h] = file;
            return h;
        }
    }
    file.failed = true;  // nothing may replace the target
    host_file_close(&file);
    return -4;
}

void dos_int(CpuState* cpu, uint8_t number) {
    if (number == 0x10)
        int10(cpu);
    else if (number == 0x21)
        dos_int21(cpu);
    else
        std::fprintf(stderr, "int %02Xh ignored\n", number);
}

void dos_int21(CpuState* cpu) {
    const uint8_t al = uint8_t(cpu->AX);
    switch (cpu->AX >> 8) {
    case 0x02:
        std::fputc(cpu->DX & 0xFF, stdout);
        cpu->CF = 0;
        break;
    case 0x09: {
        // One segment at most: a string without '$' ends where the
        // offset would come round again.
        for (uint32_t i = 0; i < 0x10000; ++i) {
            uint8_t c = mem_read8(cpu->DS, uint16_t(cpu->DX + i));
            if (c == '$') break;
            std::fputc(c, stdout);
        }
        cpu->CF = 0;
        break;
    }
    case 0x25:
        mem_write16(0, uint16_t(al * 4), cpu->DX);
        mem_write16(0, uint16_t(al * 4 + 2), cpu->DS);
        cpu->CF = 0;
        break;
    case 0x2A:
        cpu->CX = 1992;
        cpu->DX = 0x0A17;
        cpu->AX = uint16_t((cpu->AX & 0xFF00) | 5);
        cpu->CF = 0;
        break;
    case 0x2C:
        cpu->CX = 0;
        cpu->DX = 0;
        cpu->CF = 0;
        break;
    case 0x30:
        cpu->AX = 0x0005;
        cpu->BX = 0;
        cpu->CX = 0;
        cpu->CF = 0;
        break;
    case 0x35:
        cpu->BX = mem_read16(0, uint16_t(al * 4));
        cpu->ES = mem_read16(0, uint16_t(al * 4 + 2));
        cpu->CF = 0;
        break;
    case 0x3C: open_or_create(cpu, true); break;
    case 0x3D: open_or_create(cpu, false); break;
    case 0x3E:
        if (HostFile* f = open_handle(cpu)) {
            host_file_close(f);
            cpu->CF = 0;
        }
        break;
    case 0x3F:
        if (HostFile* f = open_handle(cpu)) {
            uint16_t n = 0;
            host_file_prepare(f, HOST_IO_READ);
            for (int c; n < cpu->CX && (c = std::fgetc(f->fp)) != EOF; ++n)
                mem_write8(cpu->DS, uint16_t(cpu->DX + n), uint8_t(c));
            if (n < cpu->CX && std::feof(f->fp)) dos_file_read_short(f, uint32_t(cpu->CX - n));
            set_carry_result(cpu, false, n);
        }
        break;
    case 0x40:
        if (HostFile* f = open_handle(cpu)) {
            uint16_t n = 0;
            host_file_prepare(f, HOST_IO_WRITE);
            for (; n < cpu->CX; ++n) {
                if (std::fputc(mem_read8(cpu->DS, uint16_t(cpu->DX + n)), f->fp) == EOF) {
                    f->failed = true;
                    f->error = errno;
                    break;
                }
            }
            set_carry_result(cpu, false, n);
        }
        break;
    case 0x42:
        if (HostFile* f = open_handle(cpu)) {
            long offset = int32_t(uint32_t(cpu->CX) << 16 | cpu->DX);
            int origin = al == 0 ? SEEK_SET : al == 1 ? SEEK_CUR : SEEK_END;
            long pos = std::fseek(f->fp, offset, origin) == 0 ? std::ftell(f->fp) : -1;
            f->last_io = HOST_IO_NONE;
            if (pos < 0) {
                set_carry_result(cpu, true, DOS_ERR_SEEK);
            } else {
                set_carry_result(cpu, false, uint16_t(pos));
                cpu->DX = uint16_t(uint32_t(pos) >> 16);
            }
        }
        break;
    case 0x4C:
        std::fflush(stdout);
        if (dos_exit_hook) dos_exit_hook(al);
        std::exit(al);
    default:
        std::fprintf(stderr, "int21: unhandled AH=%02Xh\n", cpu->AX >> 8);
        set_carry_result(cpu, true, DOS_ERR_FUNCTION);
        break;
    }
}
