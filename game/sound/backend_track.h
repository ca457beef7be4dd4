// The current track's read position as the device handlers of the music
// back-ends see it: cur_track_ptr names the track_ptr element of the track
// being dispatched, and that element is the far read pointer into the
// song. Only its offset word ever moves.
#pragma once
#include <cstdint>

#include "game/services/guest_calls.h"
#include "runtime/dos/dos_alloc.h"

namespace backend_track {

// The end of the song that lies in segment seg: the end of the arena block
// that starts there (a song the loader read), else the end of the segment;
// capped below 0x10000 so that a position there never wraps to 0.
inline uint16_t song_end(uint16_t seg) {
    const uint32_t bytes = dos_block_bytes(seg);
    return uint16_t(bytes && bytes < 0xFFFF ? bytes : 0xFFFF);
}

// Where the track_ptr element of the current track lies.
inline svc::FarPtr element() { return svc::read_far(svc::far_seg(), gd::fd::cur_track_ptr); }

// The read position itself.
inline svc::FarPtr position() {
    const svc::FarPtr e = element();
    return svc::read_far(e.seg, e.off);
}

// Byte k after the read position (offsets wrap inside the segment).
inline uint8_t byte_at(svc::FarPtr p, uint16_t k) { return mem_read8(p.seg, uint16_t(p.off + k)); }

// The bytes from the read position to the end of its song block.
inline uint16_t bytes_left() {
    const svc::FarPtr p = position();
    const uint16_t end = song_end(p.seg);
    return p.off < end ? uint16_t(end - p.off) : 0;
}

// Moves the read position by n bytes (a 16-bit addition to its offset).
inline void advance(uint16_t n) {
    const svc::FarPtr e = element();
    mem_write16(e.seg, e.off, uint16_t(mem_read16(e.seg, e.off) + n));
}

// A channel event as its handler sees it: the kind (status >> 4) & 7,
// the channel, and the two bytes at the read position.
struct ChannelEvent {
    uint16_t kind, ch;
    uint8_t d0, d1;
};
inline ChannelEvent channel_event(uint16_t status) {
    const svc::FarPtr p = position();
    return {uint16_t((status >> 4) & 7), uint16_t(status & 0x0F), byte_at(p, 0), byte_at(p, 1)};
}

// Entry k of a word table of DGROUP.
inline uint16_t dgroup_word(uint16_t table, uint16_t k) {
    return mem_read16(svc::dgroup_seg(), uint16_t(table + 2 * k));
}

}  // namespace backend_track

// Entry offsets of the FM driver's routines (segment 1265) that the
// back-ends call; the driver's own module registers them.
namespace fm_driver {
constexpr uint16_t SEG = 0x1265;
constexpr uint16_t percussive_mode = 0x00EE;  // (on)
constexpr uint16_t set_bend_range = 0x01C7;   // (semitones)
constexpr uint16_t set_timbre = 0x022C;       // (voice, far FmTimbre)
constexpr uint16_t set_volume = 0x02FF;       // (voice, volume)
constexpr uint16_t bend = 0x03A3;             // (voice, bend)
constexpr uint16_t note_on = 0x0400;          // (voice, note)
constexpr uint16_t note_off = 0x04DF;         // (voice)
}  // namespace fm_driver
