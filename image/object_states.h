// The values that mark the state of the gameplay records in far_data_seg
// (image/game_data.h has their layouts): the hit-point markers that the
// object modules, the frame renderer and the host's shield hook share, and
// the boss's phases and size as the renderer and the shots see them.
#pragma once
#include <cstdint>

namespace gd {

// The `hp` word of the shot and enemy records, and the ship's `shield`.
// 0 is a free slot (no ship, after the last life); values below SPENT are
// the hit points, the power of a shot or the shield points of a record in
// play.
namespace hp {
// The first value of a record out of play. A shot that has hit holds
// exactly this until the next shot update frees it; an exploding enemy
// counts down to it and its explosion ends there; a ship or a boss at or
// above it is falling.
constexpr int16_t SPENT = 1200;
// An enemy just destroyed, whose explosion counts down from here; the
// ship just destroyed, which falls.
constexpr int16_t EXPLODING = 1203;
// The boss after its killing hit: the sinking wreck.
constexpr int16_t WRECK = 1210;
// An enemy of a big type at the end of its explosion: a large explosion
// that the frame renderer draws once and frees.
constexpr int16_t LARGE_EXPLOSION = 1220;
// A full shield: shield_option's highest choice, and the nine pips of the
// head-up display.
constexpr int16_t FULL_SHIELD = 9;
}  // namespace hp

// The boss record's phase (its type byte) and size (its param byte). Each
// stage's boss numbers its own phases from 0; from SHRUNK_PHASES up it is
// drawn shrunk by its size factor, does not ram the ship, and lets the
// player's shots fly through it unless the factor is FULL_SIZE.
namespace boss {
constexpr uint8_t SHRUNK_PHASES = 4;
constexpr uint8_t FULL_SIZE = 1;
// The stage index whose boss becomes part of the backdrop: drawn once
// into the background page, then shown only as its hit flash.
constexpr uint8_t STATIONARY_STAGE = 4;
}  // namespace boss

}  // namespace gd
