// The sprite numbers that the program draws, tests and loads by name: the
// index of a SpriteRecord in sprite_dir (0..207). A number that starts a
// run (the ground strips, the boss of each stage, an animation) names the
// first sprite of it. The enemies' sprites come from the enemy type table;
// the item and weapon letters 'p'..'{' are the sprite numbers of their
// pictures.
#pragma once
#include <cstdint>

namespace gd::spr {

// ---- stage backdrops -----------------------------------------------------------
constexpr uint8_t NIGHT_GROUND = 0;  // four ground strips of stage index 2, the front one first
constexpr uint8_t GROUND_STRIPS = 4;
constexpr uint8_t CAVERN = 4;       // the picture of stage index 3
constexpr uint8_t BAND_TILE = 5;    // the scrolling bands of stage index 4
constexpr uint8_t CITY = 6;         // the picture of stage index 5
constexpr uint8_t DAY_GROUND = 24;  // four ground strips of stage index 0
constexpr uint8_t PLANET = 189;     // seven planets of stage index 1
constexpr uint8_t PLANETS = 7;

// ---- a stage ---------------------------------------------------------------------
// The stage's sprite set: every sprite from FIRST_GAMEPLAY to POD but the
// runs that other screens use, then the head-up display, the boss and the
// pictures of the enemy type that lie above it.
constexpr uint8_t FIRST_GAMEPLAY = 7;
constexpr uint8_t TURRET = 12;               // the turret's four headings
constexpr uint8_t BOSS = 16;                 // + stage index
constexpr uint8_t BOSS_HIT_FLASH = 22;       // 0x16: the stationary boss, shown only when hit
constexpr uint8_t WEAPON_FRAME = 23;         // 0x17: the head-up display's special weapon frame
constexpr uint8_t UPPER_ARM = 73;            // 0x49, and the lower arm after it
constexpr uint8_t BIG_SHOT = 78;             // 0x4E
constexpr uint8_t SMALL_SHOT = 87;           // 0x57
constexpr uint8_t ROUND_SHOT = 88;           // 0x58
constexpr uint8_t HEAVY_SHOT = 89;           // 0x59
constexpr uint8_t RING_SHOT = 90;            // 0x5A
constexpr uint8_t SPARK_SHOT = 91;           // 0x5B
constexpr uint8_t EDGE_SHOT = 92;            // 0x5C
constexpr uint8_t SHAKE_SHOT = 93;           // 0x5D, a ring of three
constexpr uint8_t EXPLOSION = 96;            // 0x60, a ring of three
constexpr uint8_t LARGE_EXPLOSION = 99;      // 0x63
constexpr uint8_t SHOT_HIT = 100;            // a shot where it has hit, for one frame
constexpr uint8_t SMALL_EXPLOSION = 101;     // 0x65, a ring of three
constexpr uint8_t LIVES_ICON = 105;          // 0x69
constexpr uint8_t ROCK = 109;                // a ring of two
constexpr uint8_t GAME_OVER = 111;           // 0x6F
constexpr uint8_t SHIP_LEVEL = 126;          // 0x7E
constexpr uint8_t STRAIGHT_SHOT = 127;       // 0x7F, + gun level / 2
constexpr uint8_t SPREAD_SHOT = 130;         // 0x82, + gun level / 2
constexpr uint8_t MISSILE = 133;             // 0x85: eight headings, down first, turning clockwise
constexpr uint8_t MISSILE_RIGHT = 139;       // 0x8B
constexpr uint8_t MISSILE_DOWN_RIGHT = 140;  // 0x8C
constexpr uint8_t FIRE = 141;                // 0x8D..0x91, five frames
constexpr uint8_t FIRE_LAST = 145;
constexpr uint8_t FIRE_BALL = 146;          // 0x92
constexpr uint8_t BOMB = 147;               // 0x93
constexpr uint8_t SEARCHING_MISSILE = 148;  // 0x94
constexpr uint8_t SWEEPER = 149;            // 0x95
constexpr uint8_t SHIP_DIVE = 150;          // 0x96
constexpr uint8_t BARRIER = 151;            // 0x97, and its second frame
constexpr uint8_t SHIP_CLIMB = 153;         // 0x99
constexpr uint8_t POD = 154;                // 0x9A
constexpr uint8_t SHIELD_FRAME = 174;       // 0xAE
constexpr uint8_t STAGE_DIGIT = 175;        // 0xAF + 2 x stage index
constexpr uint8_t STAGE_NAME = 176;         // 0xB0 + 2 x stage index
constexpr uint8_t STAGE_WORD = 187;         // 0xBB
constexpr uint8_t STAGE_CARD = 188;         // 0xBC
constexpr uint8_t RANDOM_ENEMY = 197;       // the three pictures of enemy type RANDOM_SPRITE_A

// ---- the front end -----------------------------------------------------------------
constexpr uint8_t TITLE_BACKDROP = 38;     // 0x26
constexpr uint8_t EMBLEM = 104;            // 0x68
constexpr uint8_t OPTIONS_BACKDROP = 155;  // 0x9B
constexpr uint8_t MENU = 156;              // 0x9C
constexpr uint8_t HISCORE_BACKDROP = 173;  // 0xAD
constexpr uint8_t MENU_BOX = 196;          // 0xC4
constexpr uint8_t RIGHT_SLIDE = 200;       // 0xC8, slides in from the right
constexpr uint8_t LEFT_SLIDE = 201;        // 0xC9, slides in from the left
constexpr uint8_t CORNER = 202;            // 0xCA, the logo's lower right corner

// ---- the opening -------------------------------------------------------------------
constexpr uint8_t OPENING_TITLE = 124;  // two title pictures
constexpr uint8_t STORY_TOP = 157;      // the first of six story pictures
constexpr uint8_t STORY_PICTURES = 6;
constexpr uint8_t STORY_SCREEN_A = 158, STORY_OVERLAY_A = 159;
constexpr uint8_t STORY_SCREEN_B = 160, STORY_OVERLAY_B = 161;
constexpr uint8_t STORY_SCREEN_C = 162;
constexpr uint8_t SCENE = 163;  // three scene pictures; the last has no song
constexpr uint8_t SILENT_SCENE = 165;
constexpr uint8_t HANGAR = 166;
constexpr uint8_t CRAFT = 167;
constexpr uint8_t CRAFT_FLAME = 168;
constexpr uint8_t CRAFT_LIGHTS = 169;  // two pairs of frames
constexpr uint8_t CRAFT_LIGHT_FRAMES = 4;

// ---- the ending and the cut scenes ---------------------------------------------------
// The ending's sprites, from its first picture on.
constexpr uint8_t ENDING_PICTURE_A = 28, ENDING_PICTURE_B = 29, ENDING_PICTURE_C = 31, ENDING_PICTURE_D = 33;
constexpr uint8_t ENDING_SPRITES = 10;
constexpr uint8_t ENDING_RISER = 30;  // grows over the second picture
constexpr uint8_t ENDING_FLYER = 32;  // flies over the third
constexpr uint8_t ENDING_SHIP = 34;   // flying through the stars
constexpr uint8_t ENDING_SHIP_FRAMES = 4;
constexpr uint8_t LEAVING_PICTURE = 203, LEAVING_CRAFT = 204;
constexpr uint8_t FLYPAST_PICTURE = 205, FLYPAST_CRAFT = 206;  // two craft

}  // namespace gd::spr
