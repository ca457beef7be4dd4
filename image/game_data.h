// Where the DOS program keeps its state in guest memory: the far data
// segment, DGROUP and the blitter words, with the packed record layouts
// that several modules share. Segments are load-relative here; add
// load_segment (0x0800 at run time) for the run-time value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gd {

// ---- segments (load-relative paragraphs) ------------------------------------
constexpr uint16_t FAR_DATA_REL = 0x1682;  // far_data_seg, 0x1E82 at run time
constexpr uint16_t DGROUP_REL = 0x1ADF;    // DGROUP, 0x22DF at run time
constexpr uint16_t BLITTER_REL = 0x10A7;   // blitter module code segment, 0x18A7
constexpr uint16_t CLIB_REL = 0x134D;      // C library segment
constexpr uint16_t FAR_DATA_SIZE = 0x45D0;
constexpr uint16_t DGROUP_STACK_TOP = 0x2CBE;
constexpr uint16_t DGROUP_INIT_END = 0x2174;  // 0x2174..0x24BF zero at start
constexpr uint16_t DGROUP_BSS_END = 0x24C0;
constexpr uint32_t IMAGE_BYTES = 118640;

// The code segments of the modules (load-relative), named after what each
// holds; routines are called and hooked by these.
inline namespace code_segments {
constexpr uint16_t MAIN_SEG = 0x0000;      // main, the screens, game loop, frame renderer, hit test
constexpr uint16_t MUSIC_SEG = 0x030C;     // music driver, sequencer, back-ends, song loader, cues
constexpr uint16_t VIDEO_SEG = 0x04A4;     // start-up, mode-Y video, stage background, sprite release
constexpr uint16_t BOSS_SEG = 0x05FC;      // boss, explosions, cut scenes
constexpr uint16_t SHOT_SEG = 0x078E;      // guns, special weapons, shots, enemy bullets, compass
constexpr uint16_t ENEMY_SEG = 0x0A90;     // enemy spawn, update and damage
constexpr uint16_t KEYBOARD_SEG = 0x0C6A;  // keyboard handler, text entry
constexpr uint16_t ITEM_SEG = 0x0D24;      // power-up items
constexpr uint16_t SHIP_SEG = 0x0D81;      // player ship, printer-port pad
constexpr uint16_t TIMER_SEG = 0x0E0C;     // system timer, speaker tone, delay
constexpr uint16_t BACKDROP_SEG = 0x0E39;  // stage backdrops
constexpr uint16_t ENDING_SEG = 0x0EFF;    // the ending, the picture routines
constexpr uint16_t OPENING_SEG = 0x0FD8;   // the opening, story scenes, typewriter, fade steps
constexpr uint16_t MPU_SEG = 0x1129;       // MPU-401 port
constexpr uint16_t VOICE_SEG = 0x113E;     // digitized voice clips
constexpr uint16_t LOADER_SEG = 0x116B;    // data files, sprite loading, text drawing
constexpr uint16_t FM_WRITE_SEG = 0x1255;  // the FM driver's register write
constexpr uint16_t FM_PITCH_SEG = 0x1258;  // the FM driver's F-number and block
constexpr uint16_t FM_SEG = 0x1265;        // the rest of the FM driver
constexpr uint16_t SCHED_SEG = 0x1337;     // music tick scheduler
constexpr uint16_t CTV_LIB_SEG = 0x159E;   // CT-VOICE call library
}  // namespace code_segments

// Image offsets of the three areas.
constexpr uint32_t FAR_DATA_IMAGE = uint32_t(FAR_DATA_REL) * 16;  // 0x16820
constexpr uint32_t DGROUP_IMAGE = uint32_t(DGROUP_REL) * 16;      // 0x1ADF0
constexpr uint32_t BLITTER_IMAGE = uint32_t(BLITTER_REL) * 16;    // 0x10A70

// ---- far_data_seg ------------------------------------------------------------
namespace fd {
constexpr uint16_t enemy_bullets = 0x0000;        // ShotRecord[32]
constexpr uint16_t enemies = 0x0240;              // EnemyRecord[16]
constexpr uint16_t special_shots = 0x0360;        // ShotRecord[5]
constexpr uint16_t work_buffer = 0x03BA;          // far pointer
constexpr uint16_t file_handle = 0x03BE;          // far pointer
constexpr uint16_t sprite_needed = 0x03C2;        // u8[208]
constexpr uint16_t jamo_final_glyphs = 0x0492;    // 3 x 27 x 32
constexpr uint16_t music_playing = 0x0EB2;        // u8
constexpr uint16_t song_data = 0x0EB4;            // far pointer[20]
constexpr uint16_t jamo_medial_glyphs = 0x0F04;   // 2 x 21 x 32
constexpr uint16_t stage_spawns = 0x1444;         // 4096 bytes
constexpr uint16_t jamo_initial_set = 0x2444;     // u8
constexpr uint16_t palette_ptr = 0x2446;          // far pointer
constexpr uint16_t track_status = 0x244A;         // u8[16]
constexpr uint16_t song_loop = 0x245A;            // u8
constexpr uint16_t stage_index = 0x245B;          // u8
constexpr uint16_t jamo_medial_set = 0x245C;      // u8
constexpr uint16_t jamo_final_set = 0x245D;       // u8
constexpr uint16_t enemy_paths = 0x245E;          // EnemyPath[4]
constexpr uint16_t sprite_dir = 0x2482;           // SpriteRecord[208]
constexpr uint16_t key_scan = 0x2D72;             // u8
constexpr uint16_t clear_speed = 0x2D73;          // u8
constexpr uint16_t explosion_table = 0x2D74;      // ShotRecord[5]
constexpr uint16_t boss = 0x2DD0;                 // EnemyRecord
constexpr uint16_t boss_phase = 0x2DD3;           // u8, the boss record's phase byte
constexpr uint16_t font8x8 = 0x2DE2;              // far pointer
constexpr uint16_t font8x16 = 0x2DE6;             // far pointer
constexpr uint16_t song_ended = 0x2DEA;           // u8
constexpr uint16_t voice_clip_ptr = 0x2DEC;       // far pointer
constexpr uint16_t key_bits = 0x2DF0;             // u16
constexpr uint16_t hangul_code = 0x2DF2;          // far pointer
constexpr uint16_t player_shots = 0x2DF6;         // ShotRecord[21]
constexpr uint16_t hangul_code_bytes = 0x2F70;    // far pointer
constexpr uint16_t player_ship = 0x2F74;          // PlayerShip
constexpr uint16_t voice_bend = 0x2F8C;           // u16[9]
constexpr uint16_t items = 0x2F9E;                // ItemRecord[6]
constexpr uint16_t frame_latch = 0x2FBC;          // u8
constexpr uint16_t stage_progress = 0x2FBE;       // s16
constexpr uint16_t track_count = 0x2FC0;          // u16
constexpr uint16_t meta_handler = 0x2FC2;         // far code pointer
constexpr uint16_t boss_vulnerable = 0x2FC6;      // u8
constexpr uint16_t continues_left = 0x2FC7;       // u8
constexpr uint16_t track_next_time = 0x2FC8;      // u32[16]
constexpr uint16_t cur_track_ptr = 0x3008;        // far pointer
constexpr uint16_t song_needed = 0x300C;          // u8[20]
constexpr uint16_t jamo_initial_glyphs = 0x3020;  // 8 x 19 x 32
constexpr uint16_t old_int9_vector = 0x4320;      // far pointer
constexpr uint16_t play_state = 0x4324;           // u8
constexpr uint16_t backdrop_layers = 0x4326;      // BackdropLayer[50]
constexpr uint16_t channel_handler = 0x44E8;      // far code pointer
constexpr uint16_t hangul_glyph = 0x44EC;         // 32 bytes
constexpr uint16_t old_int8_vector = 0x450C;      // far pointer
constexpr uint16_t sysex_handler = 0x4510;        // far code pointer
constexpr uint16_t voice_velocity = 0x4514;       // u16[11]
constexpr uint16_t music_device = 0x452A;         // u8
constexpr uint16_t track_ptr = 0x452C;            // far pointer[16]
constexpr uint16_t score = 0x456C;                // u32
constexpr uint16_t weapon_cycle_step = 0x4570;    // u8
constexpr uint16_t hiscore_table = 0x4571;        // HiscoreRecord[5]
constexpr uint16_t cur_track_status = 0x45C6;     // far pointer
constexpr uint16_t ticks_per_quarter = 0x45CA;    // u16
constexpr uint16_t sfx_request = 0x45CC;          // u8[3]
}  // namespace fd

// Values of play_state.
namespace play {
constexpr uint8_t PLAYING = 1, BOSS_FIGHT = 2, STAGE_CLEAR = 3, CONTINUE_PROMPT = 4, NEXT_STAGE = 5;
constexpr uint8_t PAUSED = 6, BOSS_PAUSED = 7, LEAVING = 8, BOSS_WARNING = 9;
}  // namespace play

// Values of music_device.
namespace device {
constexpr uint8_t SPEAKER = 1, ADLIB = 2, MIDI_DRUMS = 3, MIDI_PROGRAMS = 4;
}  // namespace device

// Slots of the object tables. player_shots holds the main gun's shots
// first, then the option pods' (upper, lower, upper, lower), then the
// bombs'.
constexpr int ENEMY_BULLETS = 32, ENEMIES = 16, SPECIAL_SHOTS = 5, EXPLOSIONS = 5, ITEMS = 6;
constexpr int PLAYER_SHOTS = 21, MAIN_GUN_SHOTS = 15, FIRST_POD_SHOT = MAIN_GUN_SHOTS, FIRST_BOMB_SHOT = 19;
// Songs of a song file, and slots of song_data, song_needed and
// song_loop_flags.
constexpr int SONG_COUNT = 20;

// Sizes of work_buffer (and in paragraphs, as it is allocated), of the
// blocks that "vak.dat" fills and of a stage's block of "stage.dat".
constexpr uint16_t WORK_BUFFER_BYTES = 64000;
constexpr uint16_t WORK_BUFFER_PARAGRAPHS = WORK_BUFFER_BYTES / 16;
constexpr uint16_t PALETTE_BYTES = 768;  // 256 DAC entries of red, green, blue
constexpr int PALETTE_ENTRIES = PALETTE_BYTES / 3;
constexpr int FONT_GLYPHS = 95;  // the characters 0x20..0x7E
constexpr uint16_t FONT8X8_BYTES = FONT_GLYPHS * 8, FONT8X16_BYTES = FONT_GLYPHS * 16;
// The Hangul jamo glyph sets: 16 x 16 glyphs of 32 bytes; 8 sets of the
// initial consonants, 2 of the medial vowels and 3 of the final
// consonants.
constexpr uint16_t GLYPH16_BYTES = 32;
constexpr int JAMO_INITIALS = 19, JAMO_MEDIALS = 21, JAMO_FINALS = 27;
constexpr int JAMO_INITIAL_SETS = 8, JAMO_MEDIAL_SETS = 2, JAMO_FINAL_SETS = 3;
constexpr uint16_t JAMO_INITIAL_SET_BYTES = JAMO_INITIALS * GLYPH16_BYTES,
                   JAMO_MEDIAL_SET_BYTES = JAMO_MEDIALS * GLYPH16_BYTES,
                   JAMO_FINAL_SET_BYTES = JAMO_FINALS * GLYPH16_BYTES;
constexpr uint16_t STAGE_BLOCK_BYTES = 4096;
// A cell of a stage's timeline that spawns nothing.
constexpr uint8_t STAGE_EMPTY_CELL = 100;

// ---- DGROUP ------------------------------------------------------------------
namespace dg {
constexpr uint16_t frame_ticks = 0x0042;            // s16
constexpr uint16_t screen_state = 0x0044;           // u8
constexpr uint16_t spawn_divider = 0x0045;          // u8
constexpr uint16_t level_option = 0x0046;           // u8
constexpr uint16_t shield_option = 0x0047;          // u8
constexpr uint16_t song_number = 0x0048;            // u8
constexpr uint16_t song_time = 0x00AE;              // u32
constexpr uint16_t cur_track = 0x00B2;              // u16
constexpr uint16_t pressure_volume = 0x00B4;        // u16, nonzero: pressure events set voice volumes
constexpr uint16_t speaker_effect_active = 0x00B6;  // u8
constexpr uint16_t scheduler_installed = 0x00B7;    // u8
constexpr uint16_t cue_drum_notes = 0x00CC;         // u8[2], by cue
constexpr uint16_t cue_programs = 0x00D0;           // u8[2], by cue - 1
constexpr uint16_t cue_notes = 0x00D2;              // u8[2], by cue - 1
constexpr uint16_t cue_velocities = 0x00D4;         // u8[2], by cue - 1
constexpr uint16_t song_loop_flags = 0x00B8;        // u8[20]
constexpr uint16_t note_freq_hz = 0x00D6;           // u16[12], Hz of MIDI notes 60..71
constexpr uint16_t adlib_data_length = 0x00EE;      // u16[7], data bytes by (status >> 4) & 7
constexpr uint16_t speaker_data_length = 0x00FC;    // u16[7], data bytes by (status >> 4) & 7
constexpr uint16_t enemy_types = 0x010C;            // EnemyType[38]
constexpr uint16_t turn_patterns = 0x01F0;          // s16[3][TURN_ROW_WORDS], movement patterns 3..5
constexpr uint16_t two_turn_patterns = 0x0214;      // s16[3][TWO_TURN_ROW_WORDS], movement patterns 6..8
constexpr uint16_t chord_key_held = 0x024B;         // u8
constexpr uint16_t scan_ascii_rows = 0x024C;        // 4 rows of ASCII, to 0x0275
constexpr uint16_t weapon_voice = 0x0276;           // u8[12]
constexpr uint16_t pad_enabled = 0x0282;            // u8
constexpr uint16_t star_colours = 0x028E;           // byte pairs
constexpr uint16_t ending_texts = 0x029C;           // far pointer[4]
constexpr uint16_t staff_roll = 0x02AC;             // StaffRow[51]
constexpr uint16_t wave_phase = 0x010A;             // u8, stage-4 ripple phase 0..39
constexpr uint16_t opening_texts = 0x0B0A;          // far pointer[13], the story texts
constexpr uint16_t voice_sizes = 0x0B3E;            // u16[18]
constexpr uint16_t voice_disabled = 0x0B62;         // u8
constexpr uint16_t music_tick_stack = 0x0EEA;       // 512 bytes, the music tick's stack
constexpr uint16_t music_tick_stack_top = 0x10EA;   // first byte after it
constexpr uint16_t sb_irq_byte = 0x10EC;            // u8
constexpr uint16_t ctv_status = 0x10EE;             // u16
constexpr uint16_t sb_base_port = 0x10F0;           // u16
constexpr uint16_t sb_irq = 0x10F2;                 // u16
constexpr uint16_t str_quit_prompt = 0x1300;        // "Quit (Y/N)", the logo screen's quit prompt
constexpr uint16_t ctype_table = 0x1417;            // u8[256], C library character classes (0x02: a-z)
constexpr uint16_t rand_seed = 0x1518;              // u32
constexpr uint16_t option_entry_names = 0x1544;     // options screen entry names, back to back
constexpr uint16_t option_value_names = 0x1568;     // "Hard", "Normal", "Easy", back to back
constexpr uint16_t music_test_names = 0x1579;       // the 13 music test names, back to back
constexpr uint16_t str_hiscore_hard = 0x163A;       // "HARD", the high-score table's level names
constexpr uint16_t str_hiscore_normal = 0x163F;     // "NORMAL"
constexpr uint16_t str_hiscore_easy = 0x1646;       // "EASY"
constexpr uint16_t str_hiscore_row = 0x164B;        // "%d. %-10lu %-11s    %-6s"
constexpr uint16_t str_hiscore_short_row = 0x1668;  // "%d. %-10lu %s", a row without its level
constexpr uint16_t music_dgroup_seg = 0x1722;       // u16, music module's DGROUP segment word
constexpr uint16_t music_far_data_seg = 0x175E;     // u16, music module's far_data_seg word
constexpr uint16_t song_file_names = 0x1764;        // the four song file names, back to back
constexpr uint16_t str_song_mode = 0x178D;          // "rb"
constexpr uint16_t hiscore_default_names[5] = {0x1FF0, 0x1FF4, 0x1FF8, 0x1FFC, 0x2008};
constexpr uint16_t tick_count = 0x0284;            // u32
constexpr uint16_t speaker_music_freq = 0x0288;    // u16
constexpr uint16_t frame_tick_count = 0x028A;      // s16
constexpr uint16_t bios_chain_count = 0x028C;      // u16
constexpr uint16_t hangul_initial_index = 0x0B64;  // u8[32]
constexpr uint16_t hangul_medial_index = 0x0B84;   // u8[32]
constexpr uint16_t hangul_final_index = 0x0BA4;    // u8[32]
// Texts of the video (04A4), keyboard (0C6A) and loader (116B) modules.
constexpr uint16_t str_wb = 0x17D6;                  // "wb"
constexpr uint16_t str_score_dat = 0x17D9;           // "score.dat"
constexpr uint16_t str_cursor = 0x18E0;              // "*", the text entry's cursor
constexpr uint16_t str_blank = 0x18E2;               // " "
constexpr uint16_t str_vsprite_pat = 0x1FA6;         // "vsprite.pat"
constexpr uint16_t str_vak_missing = 0x1FB4;         // "vak.dat file not found !!\n"
constexpr uint16_t str_alloc_error = 0x1FD8;         // "MEMORY ALLOCATION ERROR"
constexpr uint16_t str_vak_dat = 0x200C;             // "vak.dat"
constexpr uint16_t str_rb = 0x2014;                  // "rb"
constexpr uint16_t str_vsprite_missing = 0x201C;     // "vsprite.pat file not found !!\n"
constexpr uint16_t str_loader_score_dat = 0x203B;    // "score.dat"
constexpr uint16_t str_sprite_alloc_error = 0x2060;  // "MEMORY ALLOCATION ERROR-Dest"
constexpr uint16_t str_voice_dat = 0x1F92;           // "voice.dat" (voice module, 113E)
constexpr uint16_t str_voice_rb = 0x1F9C;            // "rb"
// Texts of the game flow module (0000).
constexpr uint16_t str_stage_dat = 0x2100;       // "stage.dat"
constexpr uint16_t str_stage_dat_mode = 0x210A;  // "rb"
constexpr uint16_t str_score_format = 0x210D;    // "%lu0"
constexpr uint16_t str_stage_format = 0x2112;    // "STAGE %d"
constexpr uint16_t str_shield_pip = 0x211B;      // "~"
constexpr uint16_t str_lives_format = 0x211D;    // "%d"
constexpr uint16_t str_pause = 0x2120;           // "Pause"
constexpr uint16_t str_stage_clear = 0x2126;     // "STAGE CLEAR"
constexpr uint16_t str_continue = 0x2132;        // "Continue? (Y/N)"
constexpr uint16_t str_warning = 0x2142;         // "Warning !!!"
constexpr uint16_t weapon_name_x = 0x004A;       // u8[5], by special weapon letter - 'r'
constexpr uint16_t weapon_names = 0x0050;        // 5 slots of WEAPON_NAME_BYTES, NUL-padded
// FM driver tables (initialised data) and state (above the image, zero at start).
constexpr uint16_t drum_bit = 0x0E04;                // u8[5], register BD bit of voices 6..10
constexpr uint16_t slot_defaults = 0x0E0A;           // 8 rows of 14 bytes
constexpr uint16_t voice_slots_melodic = 0x0E7A;     // u8[9][2], 0xFF = no slot
constexpr uint16_t voice_slots_percussive = 0x0E8C;  // u8[11][2]
constexpr uint16_t slot_offset = 0x0EA2;             // u8[18]
constexpr uint16_t slot_is_carrier = 0x0EB4;         // u8[18]
constexpr uint16_t slot_voice_melodic = 0x0EC6;      // u8[18]
constexpr uint16_t slot_voice_percussive = 0x0ED8;   // u8[18]
constexpr uint16_t fm_volume = 0x2180;               // u8[11]
constexpr uint16_t drum_bits = 0x218B;               // u8
constexpr uint16_t opl_port = 0x218C;                // u16
constexpr uint16_t opl_slot_params = 0x218E;         // SlotParams[18]
constexpr uint16_t fm_note = 0x228A;                 // u8[9]
constexpr uint16_t opl_b0_shadow = 0x2498;           // u8[9]
constexpr uint16_t fm_key_on = 0x24A1;               // u8[9]
constexpr uint16_t percussive_mode = 0x24AA;         // u8
constexpr uint16_t fm_voice_count = 0x24AC;          // u16
constexpr uint16_t wave_select_enable = 0x24B0;      // u16
// FM driver pitch tables, its far_data_seg word and its global modes.
constexpr uint16_t fnum_table = 0x0BC4;       // s16[12][16], F-numbers by semitone and sixteenth
constexpr uint16_t note_octave = 0x0D44;      // u8[96]
constexpr uint16_t note_semitone = 0x0DA4;    // u8[96]
constexpr uint16_t fm_far_data_seg = 0x2090;  // u16, the FM driver's far_data_seg word
constexpr uint16_t vib_depth = 0x2494;        // u8
constexpr uint16_t bend_range = 0x2496;       // u16
constexpr uint16_t note_select = 0x24AE;      // u8
constexpr uint16_t am_depth = 0x24AF;         // u8
}  // namespace dg
constexpr uint16_t WEAPON_NAME_BYTES = 18;
constexpr int TURN_ROW_WORDS = 6, TWO_TURN_ROW_WORDS = 9;

// ---- what an executable of this program holds --------------------------------
// Texts that the program cannot run without, at the DGROUP offsets its
// memory map fixes: the song files' names and their open mode, and the
// high-score file's name with its write mode, each run of NUL-terminated
// texts back to back. A loaded module without them is not this program.
// (The other file names lie where the built-in image puts them, which need
// not be where an executable of the program has them.)
struct DgroupTexts {
    uint16_t off;
    std::string_view texts;  // the texts with the NULs between them; the last NUL implied
    template <size_t N>
    constexpr DgroupTexts(uint16_t at, const char (&t)[N]) : off(at), texts(t, N - 1) {}
};
inline constexpr DgroupTexts executable_anchors[] = {
    {dg::song_file_names, "internal.dat\0adlib.dat\0mt32.dat\0sc55.dat\0rb"},
    {dg::str_wb, "wb\0score.dat"},
};
// The high-score file: the one file the program writes (its name is among
// the texts above).
inline constexpr char HISCORE_FILE[] = "score.dat";

// ---- music scheduler words (in the scheduler's code segment) ---------------
constexpr uint16_t SCHED_REL = SCHED_SEG;
namespace sched {
constexpr uint16_t rate_zero = 0x000E;    // u16, 1 when the rate last set was 0
constexpr uint16_t rate = 0x0010;         // u16, PIT channel 0 divisor (0 = 65536)
constexpr uint16_t accum = 0x0012;        // u16, PIT counts since the game timer ran
constexpr uint16_t prev_vector = 0x0014;  // far pointer, the int 8 vector found at install
constexpr uint16_t ds = 0x0018;           // u16, DGROUP at install
constexpr uint16_t outer_ss = 0x001A;     // u16
constexpr uint16_t outer_sp = 0x001C;     // u16
constexpr uint16_t countdown = 0x001E;    // u16, interrupts until the next music tick
constexpr uint16_t busy = 0x0020;         // u8, nonzero while the music tick runs
}  // namespace sched

// ---- blitter words (in the blitter module's code segment) -------------------
namespace bl {
constexpr uint16_t draw_page_seg = 0x000A;  // u16
constexpr uint16_t clip_x0 = 0x000C;        // s16
constexpr uint16_t clip_x1 = 0x000E;        // s16, exclusive
constexpr uint16_t clip_y0 = 0x0010;        // s16
constexpr uint16_t clip_y1 = 0x0012;        // s16, exclusive
constexpr uint16_t sprite_flash = 0x0014;   // u8
}  // namespace bl

// ---- packed records ----------------------------------------------------------
namespace sprite_rec {  // SpriteRecord, 11 bytes
constexpr uint16_t width = 0, height = 2, packed_size = 4, next = 6, pixels_off = 7, pixels_seg = 9;
constexpr uint16_t size = 11;
constexpr int count = 208;
// "vsprite.pat" ends with its directory: an entry of width, height and
// packed_size per sprite, the first bytes of its record.
constexpr uint16_t directory_entry = 6;
constexpr uint16_t directory_bytes = directory_entry * count;
}  // namespace sprite_rec
constexpr uint16_t sprite_record(int n) { return uint16_t(fd::sprite_dir + sprite_rec::size * n); }

namespace hiscore_rec {  // HiscoreRecord, 17 bytes
constexpr uint16_t score = 0, name = 4, level = 16;
constexpr uint16_t size = 17;
constexpr int count = 5;
constexpr int name_bytes = 12;
}  // namespace hiscore_rec

namespace enemy_type {  // EnemyType, 6 bytes
constexpr uint16_t sprite = 0, hit_points = 2, fire_code = 4, frames = 5;
constexpr uint16_t size = 6;
constexpr int count = 38;
// Types that the program treats by name: the second boss's arms, the big
// types whose explosion ends large, the heading turret that fires on the
// level's timer, the falling rocks, the two types that start on one of
// three pictures (the second also rises from the lower right as it grows
// in), and the part that the last boss carries, which shots cannot hurt.
constexpr uint8_t UPPER_ARM = 0x1B, LOWER_ARM = 0x1C;
constexpr uint8_t FIRST_BIG = 0x1D, LAST_BIG = 0x21;
constexpr uint8_t TURRET = 0x21;
constexpr uint8_t ROCK = 0x22;
constexpr uint8_t RANDOM_SPRITE_A = 0x23, RANDOM_SPRITE_B = 0x24;
constexpr uint8_t BOSS_PART = 0x25;
}  // namespace enemy_type

namespace shot_rec {  // ShotRecord, 18 bytes
constexpr uint16_t hp = 0, sprite = 4, kind = 5, x = 6, y = 8;
constexpr uint16_t param = 2, dx = 0xA, dy = 0xC, fx = 0xE, fy = 0x10;
constexpr uint16_t size = 18;
}  // namespace shot_rec

namespace enemy_rec {  // EnemyRecord, 18 bytes
constexpr uint16_t hp = 0, age = 2, type = 3, sprite = 4, flash = 5, param = 7, pattern = 8, x = 0xA, y = 0xC;
constexpr uint16_t fire_code = 6, dx = 0xE, dy = 0x10;
constexpr uint16_t size = 18;
constexpr uint8_t ENTERING = 0x44;  // param of an enemy still growing in
}  // namespace enemy_rec

namespace enemy_path {  // EnemyPath, 9 bytes: length (bit 7 loop), far pointers to the x and y words
constexpr uint16_t length = 0, xs = 1, ys = 5;
constexpr uint16_t size = 9;
constexpr int count = 4;
constexpr uint8_t LOOP = 0x80, POINTS = 0x7F;  // the bits of length
}  // namespace enemy_path
constexpr uint16_t enemy_path_record(int k) { return uint16_t(fd::enemy_paths + enemy_path::size * k); }

namespace item_rec {  // ItemRecord, 5 bytes
constexpr uint16_t type = 0, x = 1, y = 3;
constexpr uint16_t size = 5;
constexpr uint8_t FREE = 200;
}  // namespace item_rec

namespace backdrop_layer {  // BackdropLayer, 9 bytes
constexpr uint16_t id = 0, x = 1, y_a = 3, y_b = 5, speed = 7;
constexpr uint16_t size = 9;
constexpr int count = 50;
constexpr uint8_t FREE = 200;
}  // namespace backdrop_layer
constexpr uint16_t backdrop_layer_record(int i) { return uint16_t(fd::backdrop_layers + backdrop_layer::size * i); }

namespace staff_row {  // StaffRow, 42 bytes
constexpr uint16_t text = 0, colour = 41;
constexpr uint16_t size = 42;
constexpr int count = 51;
}  // namespace staff_row
constexpr uint16_t staff_row_record(int i) { return uint16_t(dg::staff_roll + staff_row::size * i); }

namespace ship {  // PlayerShip, 23 bytes
constexpr uint16_t shield = 0, lives = 2, sprite = 3, flash = 4, gun_level = 5, shots_in_flight = 7, special = 8,
                   pods = 0xA, barrier = 0xB, owned_specials = 0xC, frame_count = 0x11, entry_timer = 0x12, x = 0x13,
                   y = 0x15;
constexpr uint16_t gun_type = 6;
constexpr uint16_t size = 23;
// entry_timer below ENTRY_FRAMES: the ship glides in, blinks and cannot be
// hit. barrier: BARRIER_HIT marks a hit this frame, BARRIER_HITS counts
// the hits left. HIT_FLASH: flash after a hit, and the colour mode of the
// entry glide's blinking.
constexpr uint8_t ENTRY_FRAMES = 30;
constexpr uint8_t BARRIER_HIT = 0x80, BARRIER_HITS = 0x7F;
constexpr uint8_t HIT_FLASH = 100;
}  // namespace ship

namespace slot_params {  // SlotParams, 14 bytes, one per operator slot
constexpr uint16_t ksl = 0, multi = 1, fb = 2, ar = 3, sl = 4, eg = 5, dr = 6, rr = 7, tl = 8, am = 9, vib = 10,
                   ksr = 11, con = 12, wave = 13;
constexpr uint16_t size = 14;
constexpr int count = 18;
}  // namespace slot_params
constexpr uint16_t slot_params_row(int slot) { return uint16_t(dg::opl_slot_params + slot_params::size * slot); }

}  // namespace gd
