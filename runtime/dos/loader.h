// Puts the DOS program into guest memory: an MZ executable's load module
// with its relocations, or the built-in image, and the PSP below it.
#pragma once
#include <cstdint>
#include <string_view>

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
// over in favour of the built-in image; so is an MZ file whose loaded
// module lacks the program's texts (gd::executable_anchors), with a line.
constexpr long EXE_MIN_BYTES = 100000;
// The largest file that can hold an executable whose load module fits
// below the VGA window: a header of 65,535 paragraphs, a relocation table
// of 65,535 entries and a 640 KiB module. Anything larger, and anything
// that is not a regular file, is passed over before it is read.
constexpr long EXE_MAX_BYTES = 0xFFFFL * 16 + 0xFFFFL * 4 + 0xA0000L;

// Whether path names a regular file of at most EXE_MAX_BYTES that opens
// for reading: a candidate the loader may read.
bool exe_candidate(const char* path);

// Returns 0 when guest memory holds the program, -1 for a broken or
// oversized MZ file ("%s: bad header", "%s: image too large"). An MZ file
// that is not the program leaves memory as it found it and the built-in
// image is loaded: "PATH: not the game's executable (no "TEXT" in its data
// segment); running the built-in image".
int exe_load(const char* path, uint16_t load, const char* tail, ExeInfo* info);

// The first of the program's texts (gd::executable_anchors) that an image
// of `bytes` bytes, laid out as loaded at its load segment, lacks at its
// place; empty when it holds them all.
std::string_view exe_missing_anchor(const uint8_t* image, uint32_t bytes);

// Writes the 256-byte PSP at psp:0000 with the command tail (at most 126
// characters kept).
void write_psp(uint16_t psp, const char* tail);
