// The song files: one per music device, twenty songs each. The file starts
// with a plain table of twenty u16 song sizes; the songs follow back to
// back, every byte XORed with one scramble byte. Unscrambled, a song is a
// Standard MIDI File.
#pragma once
#include <cstdint>

#include "image/game_data.h"

namespace song_files {

// The byte every song byte is XORed with in all four files (not the size
// table). A stand-in value of ours: the original is not known.
constexpr uint8_t SONG_SCRAMBLE_BYTE = 0x5A;

constexpr int SIZE_TABLE_BYTES = 2 * gd::SONG_COUNT;

// File names by music device 1..4, as users have them (lookup is
// case-insensitive).
constexpr const char* SONG_FILE_NAMES[4] = {"INTERNAL.DAT", "ADLIB.DAT", "MT32.DAT", "SC55.DAT"};

// The timer divisors a playable song may ask for: one MIDI tick from
// about 4.7 kHz down to about 36 Hz. A song whose header or tempo gives a
// divisor outside this range is not played.
constexpr uint16_t TIMER_DIVISOR_MIN = 0x0100;
constexpr uint16_t TIMER_DIVISOR_MAX = 0x7FFF;

}  // namespace song_files

// Whether the song in the block at seg:off can be played: a MIDI header of
// a sensible length inside its block, a track chunk after it, at least one
// track and a division for which the default tempo gives a usable timer
// divisor. A song that cannot is reported in one line on stderr, once per
// song of the song file in use.
bool song_header_playable(uint16_t seg, uint16_t off);

// The song loader has read the song file named at seg:off (a C string):
// when it is another file than the last, its songs' damage is reported
// anew.
void song_file_loaded(uint16_t seg, uint16_t off);
