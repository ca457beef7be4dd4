// Initial data of the shared game state: DGROUP variables, the enemy type
// table, the module segment words and the blitter words.
#include "image/image_tables.h"

namespace {

using namespace image;

constexpr uint16_t FAR_DATA_SEG = 0x1E82;  // run-time segments for load segment 0x0800
constexpr uint16_t DGROUP_SEG = 0x22DF;
constexpr uint16_t BLITTER_SEG = 0x18A7;

// One row of enemy_types (DGROUP:0x010C): sprite, hit points, fire code,
// animation frames.
ImageDatum enemy_type(int row, uint16_t sprite, uint16_t hit_points, uint8_t fire_code, uint8_t frames) {
    return {DGROUP + 0x010C + 6u * row,
            "enemy_types",
            {uint8_t(sprite), uint8_t(sprite >> 8), uint8_t(hit_points), uint8_t(hit_points >> 8), fire_code, frames}};
}

// A run of module segment words from first to last (both word offsets in
// DGROUP). The words cycle through the three segments a module loads: the
// far data segment, DGROUP and the blitter segment.
// The run starts with far_data_seg unless `phase` says which of the three
// comes first (0 far_data_seg, 1 DGROUP, 2 blitter).
ImageDatum segment_words(uint16_t first, uint16_t last, uint32_t phase = 0) {
    static const uint16_t cycle[3] = {FAR_DATA_SEG, DGROUP_SEG, BLITTER_SEG};
    ImageDatum d{DGROUP + first, "module segment words", {}};
    for (uint32_t off = first, i = phase; off <= last; off += 2, ++i) {
        d.bytes.push_back(uint8_t(cycle[i % 3]));
        d.bytes.push_back(uint8_t(cycle[i % 3] >> 8));
    }
    return d;
}

}  // namespace

const std::vector<ImageDatum> image_table_game_data = {
    u16(DGROUP + 0x0042, "frame_ticks", 4),
    u8(DGROUP + 0x0044, "screen_state", 2),
    u8(DGROUP + 0x0046, "level_option", 5),
    u8(DGROUP + 0x0047, "shield_option", 6),
    u8(DGROUP + 0x0048, "song_number", 5),
    u8(DGROUP + 0x00B6, "speaker_effect_active", 0),
    // clang-format off
    enemy_type( 0,  52,   1,  0, 4),
    enemy_type( 1,  75,   2,  1, 2),
    enemy_type( 2,  79,   3,  4, 1),
    enemy_type( 3,  80,   5,  0, 2),
    enemy_type( 4,  82,   1,  4, 1),
    enemy_type( 5,  83,   1,  1, 1),
    enemy_type( 6,  84,   1,  0, 1),
    enemy_type( 7,  85,   1,  0, 1),
    enemy_type( 8,  86,   2,  1, 1),
    enemy_type( 9,  39,   2,  6, 2),
    enemy_type(10,  41,   1,  0, 1),
    enemy_type(11,  42,   2,  1, 1),
    enemy_type(12,  43,   3,  4, 1),
    enemy_type(13,  44,   5,  5, 1),
    enemy_type(14,  45,   3,  4, 1),
    enemy_type(15,  46,   1,  0, 2),
    enemy_type(16,  48,   1,  0, 1),
    enemy_type(17,  49,   1,  0, 1),
    enemy_type(18,  50,   2,  1, 2),
    enemy_type(19,  56,   2,  1, 2),
    enemy_type(20,  58,   1,  0, 1),
    enemy_type(21,  59,   2,  1, 2),
    enemy_type(22,  61,   3,  4, 2),
    enemy_type(23,  63,   5,  0, 1),
    enemy_type(24,  64,   1,  4, 1),
    enemy_type(25,  65,   1,  1, 4),
    enemy_type(26,  69,   1,  2, 4),
    enemy_type(27,  73,  50,  1, 1),
    enemy_type(28,  74,  50,  1, 1),
    enemy_type(29,   7, 200,  3, 2),
    enemy_type(30,   9, 200,  3, 1),
    enemy_type(31,  10, 200,  3, 1),
    enemy_type(32,  11, 300,  7, 1),
    enemy_type(33,  12, 120,  9, 4),
    enemy_type(34, 109,   3, 10, 2),
    enemy_type(35, 197,  60, 10, 1),
    enemy_type(36, 106,  20, 14, 1),
    enemy_type(37,  77,  44,  7, 1),
    // clang-format on
    bytes(DGROUP + 0x0276, "weapon_voice", {8, 9, 11, 12, 13, 14, 10, 18, 16, 18, 15, 17}),
    u8(DGROUP + 0x0282, "pad_enabled", 0),
    u8(DGROUP + 0x0B62, "voice_disabled", 1),
    u16(DGROUP + 0x10EE, "ctv_status", 0),
    u16(DGROUP + 0x10F2, "sb_irq", 0),
    u32(DGROUP + 0x1518, "rand_seed", 1),

    // blitter words
    u16(BLITTER + 0x000A, "draw_page_seg", 0xA400),
    words(BLITTER + 0x000C, "clip_window", {0, 320, 0, 200}),
    u8(BLITTER + 0x0014, "sprite_flash", 0),
};

// The module segment words, by module. Within a module's ranges the words
// that its texts cover are not segment words; those texts lie over them.
const std::vector<ImageDatum> image_table_segment_words = {
    segment_words(0x153E, 0x1542),                                    // 0000
    segment_words(0x15DA, 0x1720), segment_words(0x1722, 0x175C, 1),  // 030C: DGROUP at 0x1722 (song_number's segment)
    segment_words(0x175E, 0x1762),                                    // far_data_seg at 0x175E (music_device's segment)
    segment_words(0x1790, 0x1792), segment_words(0x17C2, 0x17D4),     // 04A4
    segment_words(0x17E4, 0x17F0), segment_words(0x1818, 0x1862),     // 05FC
    segment_words(0x1864, 0x189C),                                    // 078E
    segment_words(0x189E, 0x18C4),                                    // 0A90
    segment_words(0x18C6, 0x18DE),                                    // 0C6A
    segment_words(0x18E4, 0x18FA),                                    // 0D24
    segment_words(0x18FC, 0x1924),                                    // 0D81
    segment_words(0x1926, 0x1932),                                    // 0E0C
    segment_words(0x1934, 0x1950),                                    // 0E39
    segment_words(0x1A90, 0x1AB2),                                    // 0EFF
    segment_words(0x1F6E, 0x1F8C),                                    // 0FD8
    segment_words(0x1F8E, 0x1F90),                                    // 113E
    segment_words(0x1FA0, 0x1FA0), segment_words(0x1FA2, 0x1FA4),     // 116B
    segment_words(0x1FB2, 0x1FB2), segment_words(0x1FD0, 0x1FD6),    segment_words(0x201A, 0x201A),
    segment_words(0x204A, 0x204A), segment_words(0x205C, 0x205E),    segment_words(0x207E, 0x208E),
    segment_words(0x2090, 0x2090),  // 1265
};
