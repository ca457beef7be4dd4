// Native replacements of the DOS program's C library (its segment 134D):
// files under the game folder, the DOS arena, strings, ports, interrupt
// vectors, rand and the long-arithmetic helpers, plus the formatter behind
// sprintf.
#pragma once
#include <cstdint>

#include "runtime/cpu/cpu.h"

constexpr int CLIB_FILES = 20;
constexpr uint16_t CLIB_FILE_RECORD = 16;
constexpr uint16_t CLIB_FILE_FLAGS = 10;   // record offset of the flag byte
constexpr uint16_t CLIB_FILE_HANDLE = 11;  // record offset of the handle byte
constexpr uint8_t CLIB_FILE_READ = 0x01;
constexpr uint8_t CLIB_FILE_WRITE = 0x02;
constexpr uint8_t CLIB_FILE_EOF = 0x10;
constexpr uint8_t CLIB_FILE_ERROR = 0x20;
constexpr int CLIB_SPRINTF_MAX = 2047;

struct ClibNative {
    uint16_t entry;  // offset in the library segment
    void (*native)(CpuState* cpu);
    const char* name;
};
extern const ClibNative clib_natives[33];

// Registers the 33 natives at the library's entry addresses.
void clib_register();
// Closes every file of the 20 slots and takes a fresh, zeroed file block
// from the DOS arena.
void clib_files_reset();
// The guest segment of the file block (FILE pointers are block:slot*16).
uint16_t clib_file_block();

// Argument word n of a native: the word at SS:(SP + 4 + 2n).
uint16_t clib_arg16(const CpuState* cpu, int n);
void clib_file_set_flags(int slot, uint8_t set, uint8_t clear);

// Formats the guest format string with the argument words at
// arg_seg:arg_off into the guest buffer (text and NUL); gives the length.
int clib_sprintf_format(uint16_t buf_seg, uint16_t buf_off, uint16_t fmt_seg, uint16_t fmt_off, uint16_t arg_seg,
                        uint16_t arg_off);
