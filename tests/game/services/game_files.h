// Game data files written and read back by the tests: "vak.dat",
// "vsprite.pat" and "score.dat" in their documented formats.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "support/files.h"

struct PathRecord {
    uint8_t header;  // count in bits 0-6, loop flag in bit 7
    std::vector<int16_t> x, y;
};

struct VakDat {
    // Each block of the size image/game_data.h gives it.
    std::vector<uint8_t> palette;
    PathRecord paths[gd::enemy_path::count];
    std::vector<uint8_t> font8x8, font8x16, initial, medial, final_;
};

struct SpriteFile {
    uint16_t width, height, packed_size;
    std::vector<uint8_t> stored;  // the bytes in the file
    std::vector<uint8_t> pixels;  // width * height, decoded
};

// Deterministic content for a seed: distinct glyphs and colours, sprites
// raw and RLE (with zero-length packets), paths of several lengths.
VakDat make_vak_dat(uint32_t seed);
std::vector<SpriteFile> make_sprites(uint32_t seed);

std::vector<uint8_t> encode_vak_dat(const VakDat& v);
std::vector<uint8_t> encode_vsprite_pat(const std::vector<SpriteFile>& sprites, size_t gap = 5);

// Reads the files back independently of the game's loader.
bool parse_vak_dat(const std::vector<uint8_t>& bytes, VakDat* out);
std::vector<SpriteFile> parse_vsprite_pat(const std::vector<uint8_t>& bytes);

// Sprite RLE: runs of equal bytes as run packets, the rest as literals,
// with a zero-length packet of each kind thrown in.
std::vector<uint8_t> rle_encode(const std::vector<uint8_t>& pixels);
// Reference decoder over a whole stream.
std::vector<uint8_t> rle_decode(const std::vector<uint8_t>& stream, size_t wanted);

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// A path in the folder that matches the name case-insensitively, or "".
std::string find_file(const std::string& folder, const std::string& name);
