// vak-testgame: writes a complete game folder of our own making, in the
// formats the game reads, so that the game, its tests and its demo never
// need the original data files. Everything here is deterministic for a
// seed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/game_data.h"

namespace testgame {

using Bytes = std::vector<uint8_t>;

// A small deterministic generator (xorshift32), independent of the C library.
class Rng {
public:
    explicit Rng(uint32_t seed) : s_(seed * 2654435761u ^ 0x9E3779B9u) {
        if (s_ == 0) s_ = 1;
    }
    uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    int below(int n) { return n <= 0 ? 0 : int(next() % uint32_t(n)); }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }

private:
    uint32_t s_;
};

inline void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// ---- fonts --------------------------------------------------------------------
// The 95 printable ASCII glyphs (0x20..0x7E), one bit per pixel, bit 7 the
// leftmost pixel, taken from the Debian console fonts.
struct Fonts {
    uint8_t font8x8[gd::FONT8X8_BYTES];
    uint8_t font8x16[gd::FONT8X16_BYTES];
};
constexpr const char* CONSOLE_FONT_8X8 = "/usr/share/consolefonts/Lat15-VGA8.psf.gz";
constexpr const char* CONSOLE_FONT_8X16 = "/usr/share/consolefonts/Lat15-VGA16.psf.gz";
// Reads both fonts; on failure returns false with a one-line reason.
bool load_fonts(Fonts& fonts, std::string& error);

// Hangul jamo glyph sets: 8 x 19 initial, 2 x 21 medial, 3 x 27 final glyphs
// of 16 x 16 pixels (32 bytes). Each glyph draws its set and index into a
// band of rows of its own, so that a composed syllable shows all three:
// row band = (0x80 | set, 0x80 | index), row band + 1 = (0xFF, 0xFF).
constexpr int JAMO_INITIAL_BAND = 0, JAMO_MEDIAL_BAND = 5, JAMO_FINAL_BAND = 10;
Bytes make_jamo_glyphs();  // every set of gd::JAMO_*_SET_BYTES, in file order

// ---- vak.dat ------------------------------------------------------------------
constexpr int PALETTE_MAX_LEVEL = 60;
// Palette index helpers: ramp k (1..15) holds colours 16k..16k+15, dark to bright.
constexpr uint8_t ramp(int k, int level) { return uint8_t(16 * k + level); }
enum Ramp { GREY = 1, YELLOW, RED, CYAN, GREEN, BLUE, ORANGE, PINK, PURPLE, TEAL, SKY, EARTH, OLIVE, ICE, FIRE };
// Base colours 1..15.
enum Base : uint8_t {
    C_WHITE = 1,
    C_LIGHT_GREY,
    C_GREEN,
    C_RED,
    C_ORANGE,
    C_YELLOW,
    C_BLUE,
    C_DARK_GREY,
    C_CYCLE0 = 9,  // 9..13 rotate in the stage-3 picture
    C_MAGENTA = 14,
    C_BROWN
};
Bytes make_palette();  // gd::PALETTE_BYTES of 6-bit levels

struct PathRecord {
    bool loop;
    std::vector<int16_t> x, y;
};
std::vector<PathRecord> make_paths();
Bytes make_vak_dat(const Fonts& fonts);

// ---- sprites ------------------------------------------------------------------
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // row by row, one palette index per pixel, 0 transparent
};
std::vector<Picture> make_sprites(const Fonts& fonts, uint32_t seed);

// How a sprite is stored in vsprite.pat.
// Overlong: the last packet asks for more bytes than are still wanted
// (the decoder cuts it).
enum class Packing { Raw, Rle, RleWithEmptyPackets, RleOverlong };
Packing sprite_packing(int n, const Picture& p);
// The sprite RLE: runs (bit 7 set: count, value) and literals (count, bytes);
// RleWithEmptyPackets mixes in zero-length packets 0x00 and 0x80.
Bytes rle_encode(const uint8_t* px, size_t n, Packing packing);
Bytes make_vsprite_pat(const std::vector<Picture>& sprites);

// ---- the game's enemy types -------------------------------------------------
// Read from the enemy type table of the built-in image, the one the game
// spawns from: which sprites each type shows and how tough it is.
struct EnemyType {
    int sprite, hit_points, fire_code, frames;
};
EnemyType enemy_type(int type);

// ---- stage.dat ----------------------------------------------------------------
constexpr int STAGE_COUNT = 6, LANES = 8, STEPS = 256;
// The movement patterns that stage waves use: the boss's own escort patterns
// 18 and 19 place an enemy relative to the boss record and are left to the
// boss; 15 and 20..31 have no movement.
constexpr int STAGE_PATTERNS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17};
Bytes make_stage_dat(uint32_t seed);

// ---- songs --------------------------------------------------------------------
enum Device { SPEAKER = 1, ADLIB = 2, MT32 = 3, SC55 = 4 };
struct Note {
    uint32_t start, length;  // ticks
    uint8_t channel, key, velocity;
};
struct Song {
    uint16_t division;
    std::vector<std::pair<uint32_t, uint32_t>> tempos;  // (tick, microseconds per quarter)
    std::vector<Note> notes;
    bool percussive = false;  // AdLib: percussive mode; drums on channels 6..10
};
// A division and tempos for which the timer divisor ((t/1000)*1194)/division
// is a power of two that divides 0x4000.
constexpr uint16_t SONG_DIVISION = 583;
constexpr uint32_t SONG_TEMPO = 2000000;       // divisor 4096
constexpr uint32_t SONG_TEMPO_FAST = 1000000;  // divisor 2048
Song compose_song(Device device, int number, uint32_t seed);
Bytes write_smf(const Song& song, Device device);    // unscrambled
Bytes make_song_file(Device device, uint32_t seed);  // the whole .dat

// ---- voice.dat ----------------------------------------------------------------
constexpr uint8_t VOC_TIME_CONSTANT = 0x83;  // 1,000,000 / (256 - 0x83) = 8,000 Hz
constexpr int VOC_RATE = 8000;
// Clip 0 is stored as a sound block and a continuation block, the others
// as one sound block.
struct VocLayout {
    int first, second;  // samples
};
VocLayout voc_layout(int clip);
Bytes make_voc_clip(int clip);
Bytes make_voice_dat();

// ---- the folder ---------------------------------------------------------------
Bytes make_score_dat();
struct GameFile {
    std::string name;
    Bytes data;
};
// Every file of the folder, in a fixed order; SCORE.DAT only when asked.
bool make_game(uint32_t seed, bool with_score, std::vector<GameFile>& files, std::string& error);

}  // namespace testgame
