// The external MIDI synthesiser's event handlers: the sequencer hands them
// every event of the current track, and they pass it on to the MPU-401
// almost unchanged (no channel filter, no synthesiser state), each byte
// through the port module's sender. Also a sender of Roland DT1
// (data set) system-exclusive messages.
#include <algorithm>

#include "game/guest_calls.h"
#include "game/routines.h"
#include "game/sound/backend_track.h"

using namespace recomp;
using namespace game;

namespace {
using backend_track::META_END_OF_TRACK, backend_track::META_TEMPO;

void send(CpuState* cpu, uint8_t value, uint16_t ret_ip) { backend_track::midi_send(cpu, MUSIC_SEG, ret_ip, value); }

using backend_track::advance;
using backend_track::read_vlq;

// Byte k after the current track's read position.
uint8_t track_byte(int index) { return backend_track::byte_at(backend_track::position(), uint16_t(index)); }

// Sends length bytes from the read position, then moves past them; a
// damaged length stops at the end of the song.
void send_block(CpuState* cpu, uint32_t length, uint16_t ret_ip, uint16_t loop_ip) {
    length = std::min<uint32_t>(length, backend_track::bytes_left());
    for (uint32_t i = 0; i < length; ++i) {
        if (i > 0) back_edge(cpu, image_address(MUSIC_SEG, loop_ip));
        send(cpu, track_byte(int(uint16_t(i))), ret_ip);
    }
    advance(uint16_t(length));
}
}  // namespace

// (status 80h..EFh): the status byte, also where the file used running
// status, then the event's one or two data bytes.
void f_030C_10F3(CpuState* cpu) {
    const uint8_t status = lo(arg(cpu, 0));
    send(cpu, status, 0x1103);
    switch ((status >> 4) & 7) {
    case 0:  // note off
    case 1:  // note on
    case 2:  // key pressure
    case 3:  // controller
    case 6:  // pitch bend
        send(cpu, track_byte(0), 0x1140);
        send(cpu, track_byte(1), 0x1160);
        advance(2);
        break;
    case 4:  // program change
    case 5:  // channel pressure
        send(cpu, track_byte(0), 0x1190);
        advance(1);
        break;
    default: break;  // no other channel event reaches the handler
    }
    retf(cpu);
}

// (status FFh): end of track marks the track and steps back onto the FFh;
// a tempo change retimes the scheduler; every other meta event goes to the
// synthesiser as FFh, its type and its data, without the length.
void f_030C_11B8(CpuState* cpu) {
    const uint8_t status = lo(arg(cpu, 0));
    const uint8_t type = track_byte(0);
    if (type == META_END_OF_TRACK) {
        const FarPtr st = read_far(far_seg(), gd::fd::cur_track_status);
        mem_write8(st.seg, st.off, META_END_OF_TRACK);
        advance(uint16_t(-1));
    } else if (type == META_TEMPO) {
        advance(2);
        const uint32_t tempo = uint32_t(track_byte(0)) << 16 | uint32_t(track_byte(1)) << 8 | track_byte(2);
        advance(3);
        const uint16_t division = mem_read16(far_seg(), gd::fd::ticks_per_quarter);
        call_with(cpu, nullptr, MUSIC_SEG, 0x0552, MUSIC_SEG, 0x12A6,
                  {division, uint16_t(tempo), uint16_t(tempo >> 16)});
    } else {
        send(cpu, status, 0x12C8);
        send(cpu, type, 0x12DA);
        advance(1);
        send_block(cpu, read_vlq(cpu, 0x12F4), 0x1330, 0x1360);
    }
    retf(cpu);
}

// (status F0h or F7h): the status byte and the stored bytes as they are,
// a closing F7h among them; the length is not sent.
void f_030C_1388(CpuState* cpu) {
    const uint8_t status = lo(arg(cpu, 0));
    const uint32_t length = read_vlq(cpu, 0x1394);
    send(cpu, status, 0x13A8);
    send_block(cpu, length, 0x13E0, 0x1404);
    retf(cpu);
}

// (bytes far, count): a Roland DT1 message to device 10h, model 45h: the
// address and data bytes as given, then the checksum that makes them add
// up to a multiple of 128.
void f_030C_18E6(CpuState* cpu) {
    const uint16_t off = arg(cpu, 0), sg = arg(cpu, 1);
    const int16_t count = int16_t(arg(cpu, 2));
    static constexpr uint8_t header[] = {0xF0, 0x41, 0x10, 0x45, 0x12};
    static constexpr uint16_t header_ret[] = {0x18F6, 0x1902, 0x190E, 0x191A, 0x1926};
    for (int i = 0; i < 5; ++i) send(cpu, header[i], header_ret[i]);
    uint16_t sum = 0;
    for (int16_t i = 0; i < count; ++i) {
        if (i > 0) back_edge(cpu, image_address(MUSIC_SEG, 0x1950));
        const uint8_t b = mem_read8(sg, uint16_t(off + i));
        sum = uint16_t(sum + b);
        send(cpu, b, 0x1940);
    }
    send(cpu, uint8_t((128 - sum % 128) % 128), 0x196A);
    send(cpu, 0xF7, 0x1976);
    retf(cpu);
}
