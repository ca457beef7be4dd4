// Puts the DOS program into guest memory: an MZ executable's load module
// with its relocations, or the built-in image, and the PSP below it.
#pragma once
#include <cstdint>

struct ExeInfo {
    uint16_t psp;
    uint16_t load;
    uint16_t cs;
    uint16_t ip;
    uint16_t ss;
    uint16_t sp;
    uint32_t image_bytes;
    uint16_t relocation_count;
    uint16_t heap_start;
    uint8_t builtin;  // 1 when the built-in image was loaded instead of a file
};

// Files smaller than this, unreadable, or not starting with "MZ" are passed
// over in favour of the built-in image.
constexpr long EXE_MIN_BYTES = 100000;

// Returns 0 when guest memory holds the program, -1 for a broken or
// oversized MZ file ("%s: bad header", "%s: image too large").
int exe_load(const char* path, uint16_t load, const char* tail, ExeInfo* info);

// Writes the 256-byte PSP at psp:0000 with the command tail (at most 126
// characters kept).
void write_psp(uint16_t psp, const char* tail);
