// The machine that the fuzz targets run on: a headless emulated PC with
// the built-in image, every native and routine registered and the DOS
// files rooted at a game folder that vak-testgame's generator writes once
// per process. Each input starts from a fresh machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "runtime/cpu/cpu.h"

// The game folder of this process (seed 1, with SCORE.DAT).
const std::string& fuzz_game_dir();
// A path inside the game folder.
std::string fuzz_game_file(const std::string& name);
// Writes bytes to a file, replacing it.
void fuzz_write(const std::string& path, const uint8_t* data, size_t size);
// Puts the generated file `name` back into the game folder.
void fuzz_restore(const std::string& name);

// A fresh machine as the host's start-up leaves it just before the DOS
// program's main: the program booted as the start boots it (dos_boot, the
// built-in image with the AdLib tail " a v"), and the devices of a headless
// run started as the start starts them (devices_start). `seconds` limits
// the run in virtual time (0: none); the limit ends the run like the
// "--seconds" option.
CpuState* fuzz_machine_start(double seconds);

// Calls a routine with word arguments (removed again afterwards) under
// the exit jump point; false when the program ended inside (exit, quit,
// time limit).
bool fuzz_call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args = {});

// The game's start-up without its opening: the data files, the timer and
// keyboard handlers, the voice and music set-up for `music_device` (1
// speaker, 2 AdLib, 3 MT-32 through the MPU-401), mode Y and the palette.
// false when the program ended inside.
bool fuzz_game_up(uint8_t music_device);

// The far data segment and DGROUP of the loaded image.
uint16_t fuzz_far_seg();
uint16_t fuzz_dgroup();
