// What the device handlers of the music back-ends share. The current
// track's read position as they see it: cur_track_ptr names the track_ptr
// element of the track being dispatched, and that element is the far read
// pointer into the song; only its offset word ever moves. Also the
// sequencer's variable-length reader and the MPU-401 byte out.
#pragma once
#include <cstdint>

#include "game/guest_calls.h"
#include "runtime/dos/dos_alloc.h"

namespace backend_track {

// The meta events the back-ends act on (end of track, tempo), and the
// MIDI channels they play: 0..10, one per FM voice.
constexpr uint8_t META_END_OF_TRACK = 0x2F, META_TEMPO = 0x51;
constexpr uint16_t PLAYED_CHANNELS = 11;

// The end of the song that lies in segment seg: the end of the arena block
// that starts there (a song the loader read), else the end of the segment;
// capped below 0x10000 so that a position there never wraps to 0.
inline uint16_t song_end(uint16_t seg) {
    const uint32_t bytes = dos_block_bytes(seg);
    return uint16_t(bytes && bytes < 0xFFFF ? bytes : 0xFFFF);
}

// Where the track_ptr element of the current track lies.
inline game::FarPtr element() { return game::read_far(game::far_seg(), gd::fd::cur_track_ptr); }

// The read position itself.
inline game::FarPtr position() {
    const game::FarPtr e = element();
    return game::read_far(e.seg, e.off);
}

// Byte k after the read position (offsets wrap inside the segment).
inline uint8_t byte_at(game::FarPtr p, uint16_t k) { return mem_read8(p.seg, uint16_t(p.off + k)); }

// The bytes from the read position to the end of its song block.
inline uint16_t bytes_left() {
    const game::FarPtr p = position();
    const uint16_t end = song_end(p.seg);
    return p.off < end ? uint16_t(end - p.off) : 0;
}

// Moves the read position by n bytes (a 16-bit addition to its offset).
inline void advance(uint16_t n) {
    const game::FarPtr e = element();
    mem_write16(e.seg, e.off, uint16_t(mem_read16(e.seg, e.off) + n));
}

// A channel event as its handler sees it: the kind (status >> 4) & 7,
// the channel, and the two bytes at the read position.
struct ChannelEvent {
    uint16_t kind, ch;
    uint8_t d0, d1;
};
inline ChannelEvent channel_event(uint16_t status) {
    const game::FarPtr p = position();
    return {uint16_t((status >> 4) & 7), uint16_t(status & 0x0F), byte_at(p, 0), byte_at(p, 1)};
}

// Entry k of a word table of DGROUP.
inline uint16_t dgroup_word(uint16_t table, uint16_t k) {
    return mem_read16(game::dgroup_seg(), uint16_t(table + 2 * k));
}

// f_030C_0245: the variable-length quantity at the read position, which it
// moves past the quantity.
inline uint32_t read_vlq(CpuState* cpu, uint16_t ret_ip) {
    game::call_routine(cpu, game::MUSIC_SEG, 0x0245, game::MUSIC_SEG, ret_ip);
    return game::result_u32(cpu);
}

// One byte to the MIDI synthesiser through the MPU-401 sender.
inline void midi_send(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint8_t value) {
    game::call_routine(cpu, game::MPU_SEG, 0x00CF, caller_seg, ret_ip, {value});
}

}  // namespace backend_track
