// The DOS program loaded and made ready for its main, as DOS leaves a
// program that it starts: the image in memory, the game folder, the DOS
// arena with the C library's file block first in it, the exit paths, the
// CPU record with DGROUP's zero-initialised data cleared, and the argument
// block on the stack. The program's start, every fuzz input and the video
// and poll benchmarks boot through this one function.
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
// *info and *cpu filled in; -1 when the way to the game folder holds a
// link that another user may have put there, or the executable cannot be
// loaded (the line is on stderr; nothing else is done). The devices are
// not touched: devices_start (runtime/host/startup.h) starts them after.
int dos_boot(const DosBootRequest& request, ExeInfo* info, CpuState* cpu);
