// The DOS program loaded and made ready for its main, as DOS leaves a
// program that it starts: the image in memory, the game folder, the DOS
// arena with the C library's file block first in it, the exit paths, the
// CPU record with DGROUP's zero-initialised data cleared, and the argument
// block on the stack. The program's start and every fuzz input boot
// through this one function.
#pragma once
#include <cstdint>

#include "runtime/cpu/cpu.h"
#include "runtime/dos/loader.h"

// Where the host loads the DOS program.
constexpr uint16_t DOS_LOAD_SEGMENT = 0x0800;

struct DosBootRequest {
    const char* exe_path = nullptr;  // loaded when it is the program; else (or null) the built-in image
    uint16_t load_segment = DOS_LOAD_SEGMENT;
    const char* tail = "";       // the DOS command tail
    const char* argv0 = "";      // the DOS program's argv[0]
    const char* game_dir = ".";  // the DOS program's current folder
};

// Boots the program on the machine that machine_start has made. 0 with
// *info and *cpu filled in; -1 when the executable cannot be loaded (the
// loader's line is on stderr; nothing else is done). The devices are not
// touched: the picture, the sound and the BIOS vectors start apart.
int dos_boot(const DosBootRequest& request, ExeInfo* info, CpuState* cpu);

// The DOS program's argument block: argv and envp as far pointers into a
// 512-byte block from the DOS arena.
struct ArgBlock {
    int argc;
    uint16_t argv_seg, argv_off;
    uint16_t envp_seg, envp_off;
};
constexpr int ARGV_MAX_TOKENS = 13;
// argv[0], then the tokens of the tail (split at blanks and tabs).
ArgBlock build_argv(const char* argv0, const char* tail);
