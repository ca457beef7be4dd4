// The Standard MIDI File player: parses a song in place, keeps a read
// position, a next-event time and a running status per track, merges the
// tracks by time and hands every event to the device's handler; the music
// tick returns the number of timer interrupts until the next event.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "game/guest_calls.h"
#include "game/routines.h"
#include "game/sound/backend_track.h"
#include "game/sound/song_files.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t MAX_TRACKS = 16;
constexpr uint32_t TRACK_ENDED_TIME = 0x7FFFFFFF;
constexpr uint32_t DEFAULT_TEMPO = 500000;  // microseconds per quarter note

using gd::fd::track_ptr, gd::fd::track_next_time, gd::fd::track_status;

uint16_t track_ptr_slot(int i) { return uint16_t(track_ptr + 4 * i); }
uint16_t next_time_slot(int i) { return uint16_t(track_next_time + 4 * i); }
uint16_t status_slot(int i) { return uint16_t(track_status + i); }

// cur_track_ptr and cur_track_status on track i.
void select_track(int i) {
    const uint16_t fs = far_seg();
    write_far(fs, gd::fd::cur_track_ptr, {track_ptr_slot(i), fs});
    write_far(fs, gd::fd::cur_track_status, {status_slot(i), fs});
}

// A looping song that yields no time is restarted at most once per music
// tick: a second restart waits for the next tick.
bool restarted_this_tick = false;
bool restart_pending = false;

// Where the event being dispatched began: an event that leaves its track's
// read position before that point (wrapped around the segment) or past
// the end of the song ends the track, so that damaged lengths can neither
// run the track over memory that is not the song nor loop it for ever.
struct {
    bool set;
    uint16_t off;
} event_start;

// Set when the playing song asked for a timer rate that no song can have:
// it was stopped and plays no further.
bool song_refused = false;

// The songs of the song file in use whose damage has been reported: once
// is enough, however often the game starts them. Another song file starts
// the list anew.
bool song_reported[gd::SONG_COUNT];
char reported_file[16];

uint32_t timer_divisor(uint16_t division, uint32_t tempo) { return division ? (tempo / 1000) * 1194 / division : 0; }

bool divisor_usable(uint32_t divisor) {
    return divisor >= song_files::TIMER_DIVISOR_MIN && divisor <= song_files::TIMER_DIVISOR_MAX;
}

uint8_t song_number() { return mem_read8(dgroup_seg(), gd::dg::song_number); }

uint32_t be32(uint16_t seg, uint16_t off) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | mem_read8(seg, uint16_t(off + i));
    return v;
}

bool chunk_id_is(uint16_t seg, uint16_t off, const char* id) {
    for (int i = 0; i < 4; ++i)
        if (mem_read8(seg, uint16_t(off + i)) != uint8_t(id[i])) return false;
    return true;
}

// Stops the playing song for a tempo that it cannot have: one line on
// stderr, then the stop (idle rate, device silenced); the dispatch loop
// ends after the current event and the song does not start over.
void refuse_song(CpuState* cpu, uint16_t ret_ip, uint32_t tempo, uint16_t division) {
    std::fprintf(stderr, "music: song %u stopped: tempo %u at division %u gives timer divisor %u\n",
                 unsigned(song_number()), unsigned(tempo), unsigned(division),
                 unsigned(timer_divisor(division, tempo)));
    song_refused = true;
    const uint16_t fs = far_seg();
    mem_write8(fs, gd::fd::song_loop, 0);
    mem_write8(fs, gd::fd::song_ended, 1);
    restart_pending = false;
    call_with(cpu, nullptr, MUSIC_SEG, 0x0475, MUSIC_SEG, ret_ip, {});
}

// Parses song_data[song_number] again and sets the default tempo.
void restart_song(CpuState* cpu, uint16_t ret_ip) {
    const uint16_t fs = far_seg();
    const uint8_t n = mem_read8(dgroup_seg(), gd::dg::song_number);
    const FarPtr song = read_far(fs, uint16_t(gd::fd::song_data + 4 * n));
    call_with(cpu, f_030C_030C, MUSIC_SEG, 0x030C, MUSIC_SEG, ret_ip, {song.off, song.seg});
    select_track(0);
    const uint32_t t = DEFAULT_TEMPO;
    call_with(cpu, f_030C_0552, MUSIC_SEG, 0x0552, MUSIC_SEG, uint16_t(ret_ip + 0x10),
              {mem_read16(fs, gd::fd::ticks_per_quarter), uint16_t(t), uint16_t(t >> 16)});
    restarted_this_tick = true;
}
}  // namespace

bool song_header_playable(uint16_t seg, uint16_t off) {
    const unsigned n = song_number();
    const uint32_t end = backend_track::song_end(seg);
    const uint32_t size = end > off ? end - off : 0;
    const uint32_t header = be32(seg, uint16_t(off + 4));
    const uint16_t tracks = uint16_t(mem_read8(seg, uint16_t(off + 10)) << 8 | mem_read8(seg, uint16_t(off + 11)));
    const uint16_t division = uint16_t(mem_read8(seg, uint16_t(off + 12)) << 8 | mem_read8(seg, uint16_t(off + 13)));
    const char* why = nullptr;
    if (size < 22 || !chunk_id_is(seg, off, "MThd") || header < 6 || header > size - 16)
        why = "no MIDI header";
    else if (!chunk_id_is(seg, uint16_t(off + 8 + header), "MTrk"))
        why = "no track after the header";
    else if (tracks == 0)
        why = "no tracks";
    else if (!divisor_usable(timer_divisor(division, DEFAULT_TEMPO)))
        why = "a division no timer rate fits";
    if (!why) return true;
    if (n < gd::SONG_COUNT && song_reported[n]) return false;
    if (n < gd::SONG_COUNT) song_reported[n] = true;
    std::fprintf(stderr, "music: song %u not played: %s (division %u)\n", n, why, unsigned(division));
    return false;
}

void song_file_loaded(uint16_t seg, uint16_t off) {
    char name[sizeof reported_file];
    guest_string(seg, off, name, sizeof name);
    if (std::strcmp(name, reported_file) == 0) return;
    std::memcpy(reported_file, name, sizeof name);
    std::fill(std::begin(song_reported), std::end(song_reported), false);
}

void sound_reset() {
    restarted_this_tick = restart_pending = song_refused = false;
    event_start = {};
    std::fill(std::begin(song_reported), std::end(song_reported), false);
    reported_file[0] = 0;
}

// (far p): the big-endian word at p.
void f_030C_010B(CpuState* cpu) {
    const uint16_t off = arg(cpu, 0), sg = arg(cpu, 1);
    cpu->AX = uint16_t(mem_read8(sg, off) << 8 | mem_read8(sg, uint16_t(off + 1)));
    retf(cpu);
}

// (far p): the big-endian double word at p, in DX:AX.
void f_030C_0154(CpuState* cpu) {
    const uint16_t off = arg(cpu, 0), sg = arg(cpu, 1);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | mem_read8(sg, uint16_t(off + i));
    cpu->AX = uint16_t(v);
    cpu->DX = uint16_t(v >> 16);
    retf(cpu);
}

// (count, far chunk): the read position of each track, chunk after chunk.
void f_030C_01BE(CpuState* cpu) {
    const int16_t count = int16_t(arg(cpu, 0));
    FarPtr chunk{arg(cpu, 1), arg(cpu, 2)};
    const uint16_t fs = far_seg();
    for (int i = 0; i < count; ++i) {
        call_with(cpu, f_030C_0154, MUSIC_SEG, 0x0154, MUSIC_SEG, 0x01F0, {uint16_t(chunk.off + 4), chunk.seg});
        const uint32_t length = result_u32(cpu);
        write_far(fs, track_ptr_slot(i), {uint16_t(chunk.off + 8), chunk.seg});
        chunk.off = uint16_t(chunk.off + uint16_t(length + 8));
        back_edge(cpu, image_address(MUSIC_SEG, 0x0238));
    }
    retf(cpu);
}

// (): the variable-length quantity at the current track's read position,
// in DX:AX; the position moves past it.
void f_030C_0245(CpuState* cpu) {
    const uint16_t fs = far_seg();
    const FarPtr slot = read_far(fs, gd::fd::cur_track_ptr);
    FarPtr p = read_far(slot.seg, slot.off);
    uint32_t v = mem_read8(p.seg, p.off);
    p.off = uint16_t(p.off + 1);
    if (v & 0x80) {
        v &= 0x7F;
        // A quantity never runs on past one whole segment of bytes.
        for (uint32_t n = 0; n < 0x10000; ++n) {
            const uint8_t b = mem_read8(p.seg, p.off);
            p.off = uint16_t(p.off + 1);
            v = (v << 7) + (b & 0x7F);
            if (!(b & 0x80)) break;
            back_edge(cpu, image_address(MUSIC_SEG, 0x02E8));
        }
    }
    write_far(slot.seg, slot.off, p);
    cpu->AX = uint16_t(v);
    cpu->DX = uint16_t(v >> 16);
    retf(cpu);
}

// (far song): header, track positions, first delta times and statuses.
void f_030C_030C(CpuState* cpu) {
    const FarPtr s{arg(cpu, 0), arg(cpu, 1)};
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    restart_pending = false;
    song_refused = false;
    event_start = {};
    mem_write32(dg, gd::dg::song_time, 0);
    mem_write16(dg, gd::dg::cur_track, 0);

    call_with(cpu, f_030C_0154, MUSIC_SEG, 0x0154, MUSIC_SEG, 0x0338, {uint16_t(s.off + 4), s.seg});
    const uint32_t header_length = result_u32(cpu);
    call_with(cpu, f_030C_010B, MUSIC_SEG, 0x010B, MUSIC_SEG, 0x034E, {uint16_t(s.off + 10), s.seg});
    // The tables hold sixteen tracks; a header that declares more is read
    // as sixteen.
    const int16_t declared = int16_t(cpu->AX);
    mem_write16(fs, gd::fd::track_count, uint16_t(std::min<int16_t>(declared, MAX_TRACKS)));
    call_with(cpu, f_030C_010B, MUSIC_SEG, 0x010B, MUSIC_SEG, 0x0364, {uint16_t(s.off + 12), s.seg});
    mem_write16(fs, gd::fd::ticks_per_quarter, cpu->AX);

    const int16_t count = int16_t(mem_read16(fs, gd::fd::track_count));
    call_with(cpu, f_030C_01BE, MUSIC_SEG, 0x01BE, MUSIC_SEG, 0x0388,
              {uint16_t(count), uint16_t(s.off + uint16_t(header_length + 8)), s.seg});

    for (int i = 0; i < count; ++i) {
        write_far(fs, gd::fd::cur_track_ptr, {track_ptr_slot(i), fs});
        call_with(cpu, f_030C_0245, MUSIC_SEG, 0x0245, MUSIC_SEG, 0x03C6, {});
        mem_write32(fs, next_time_slot(i), result_u32(cpu));
        const FarPtr p = read_far(fs, track_ptr_slot(i));
        mem_write8(fs, status_slot(i), mem_read8(p.seg, p.off));
        back_edge(cpu, image_address(MUSIC_SEG, 0x0406));
    }
    retf(cpu);
}

// (): begins playback: the first events at once, the countdown armed, then
// music_playing.
void f_030C_040C(CpuState* cpu) {
    const uint16_t fs = far_seg();
    select_track(0);
    mem_write8(fs, gd::fd::song_ended, 0);
    const uint32_t t = DEFAULT_TEMPO;
    call_with(cpu, f_030C_0552, MUSIC_SEG, 0x0552, MUSIC_SEG, 0x0440,
              {mem_read16(fs, gd::fd::ticks_per_quarter), uint16_t(t), uint16_t(t >> 16)});
    if (song_refused) return retf(cpu);
    call_with(cpu, f_030C_0FC8, MUSIC_SEG, 0x0FC8, MUSIC_SEG, 0x0448, {});
    call_with(cpu, nullptr, SCHED_SEG, 0x00C4, MUSIC_SEG, 0x0450, {cpu->AX});
    mem_write8(fs, gd::fd::music_playing, 1);
    retf(cpu);
}

// (division, tempo lo, tempo hi): the timer rate of one MIDI tick,
// ((tempo / 1000) * 1194) / division, 0 for division 0. A rate outside
// what a song can ask for stops the song instead: a damaged tempo or
// division would otherwise run the timer at tens of kilohertz, or stop the
// game timer.
void f_030C_0552(CpuState* cpu) {
    const uint16_t division = arg(cpu, 0);
    const uint32_t tempo = arg(cpu, 1) | uint32_t(arg(cpu, 2)) << 16;
    uint32_t rate = 0;
    if (division != 0) {
        const uint32_t ms = call_long_op(cpu, native::aFldiv, MUSIC_SEG, 0x0576, tempo, 1000);
        const uint32_t counts = call_long_op(cpu, native::aFlmul, MUSIC_SEG, 0x058A, ms, 1194);
        rate = call_long_op(cpu, native::aFldiv, MUSIC_SEG, 0x05A2, counts, division);
    }
    if (!divisor_usable(rate)) {
        refuse_song(cpu, 0x05B0, tempo, division);
        return retf(cpu);
    }
    call_with(cpu, nullptr, SCHED_SEG, 0x0040, MUSIC_SEG, 0x05C2, {uint16_t(rate)});
    retf(cpu);
}

// (): after an event of the current track: its next time, then the track
// whose event comes next. DX:AX = the ticks until then; 0 at a restart or
// at the end of a song.
void f_030C_05CB(CpuState* cpu) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    const int k = mem_read16(dg, gd::dg::cur_track);
    if (mem_read8(fs, status_slot(k)) != backend_track::META_END_OF_TRACK) {
        call_with(cpu, f_030C_0245, MUSIC_SEG, 0x0245, MUSIC_SEG, 0x05F4, {});
        mem_write32(fs, next_time_slot(k), mem_read32(fs, next_time_slot(k)) + result_u32(cpu));
        const FarPtr p = read_far(fs, track_ptr_slot(k));
        if (event_start.set && (p.off < event_start.off || p.off > backend_track::song_end(p.seg))) {
            mem_write8(fs, status_slot(k), backend_track::META_END_OF_TRACK);
            mem_write32(fs, next_time_slot(k), TRACK_ENDED_TIME);
        }
    } else {
        mem_write32(fs, next_time_slot(k), TRACK_ENDED_TIME);
    }

    int best = 0;
    const int16_t count = int16_t(mem_read16(fs, gd::fd::track_count));
    for (int i = 1; i < count; ++i) {
        if (int32_t(mem_read32(fs, next_time_slot(i))) < int32_t(mem_read32(fs, next_time_slot(best))) &&
            mem_read8(fs, status_slot(i)) != backend_track::META_END_OF_TRACK)
            best = i;
        back_edge(cpu, image_address(MUSIC_SEG, 0x0680));
    }

    uint32_t delay = 0;
    if (mem_read8(fs, status_slot(best)) == backend_track::META_END_OF_TRACK) {
        if (mem_read8(fs, gd::fd::song_loop) == 1) {
            if (restarted_this_tick) {
                // The song has already started over in this tick without
                // yielding any time: the restart waits for the next tick.
                restart_pending = true;
                delay = 1;
            } else {
                restart_song(cpu, 0x06B0);
            }
        } else {
            mem_write8(fs, gd::fd::song_ended, 1);
            call_with(cpu, nullptr, MUSIC_SEG, 0x0475, MUSIC_SEG, 0x06E0, {});
        }
    } else {
        const uint32_t next = mem_read32(fs, next_time_slot(best));
        delay = next - mem_read32(dg, gd::dg::song_time);
        mem_write32(dg, gd::dg::song_time, next);
        mem_write16(dg, gd::dg::cur_track, uint16_t(best));
        select_track(best);
    }
    cpu->AX = uint16_t(delay);
    cpu->DX = uint16_t(delay >> 16);
    retf(cpu);
}

// (): the music tick; 1 while no song plays.
void f_030C_0F95(CpuState* cpu) {
    if (mem_read8(far_seg(), gd::fd::music_playing) == 0) {
        cpu->AX = 1;
        retf(cpu);
        return;
    }
    call_with(cpu, f_030C_0FC8, MUSIC_SEG, 0x0FC8, MUSIC_SEG, 0x0FC2, {});
    retf(cpu);
}

// (): dispatches every event that is due, each to its handler, and returns
// the ticks until the next one (1 when the song has ended).
void f_030C_0FC8(CpuState* cpu) {
    const uint16_t fs = far_seg();
    restarted_this_tick = false;
    if (restart_pending) {
        restart_pending = false;
        restart_song(cpu, 0x0FD0);
    }
    uint16_t d;
    for (;;) {
        const FarPtr slot = read_far(fs, gd::fd::cur_track_ptr);
        FarPtr p = read_far(slot.seg, slot.off);
        const FarPtr status_at = read_far(fs, gd::fd::cur_track_status);
        if (p.off >= backend_track::song_end(p.seg)) {
            // A track that starts or runs past the end of the song has ended.
            mem_write8(status_at.seg, status_at.off, backend_track::META_END_OF_TRACK);
            event_start.set = false;
        } else {
            event_start = {true, p.off};
            const uint8_t b = mem_read8(p.seg, p.off);
            if (b & 0x80) {
                mem_write8(status_at.seg, status_at.off, b);
                p.off = uint16_t(p.off + 1);
                write_far(slot.seg, slot.off, p);
            }
            const uint8_t status = mem_read8(status_at.seg, status_at.off);
            uint16_t handler = gd::fd::channel_handler;
            if (status == 0xF0 || status == 0xF7)
                handler = gd::fd::sysex_handler;
            else if (status == 0xFF)
                handler = gd::fd::meta_handler;
            const FarPtr h = read_far(fs, handler);
            push(cpu, status);
            call_indirect(cpu, h.seg, h.off, MUSIC_SEG, 0x1040);
            cpu->SP = uint16_t(cpu->SP + 2);
        }

        call_with(cpu, f_030C_05CB, MUSIC_SEG, 0x05CB, MUSIC_SEG, 0x1048, {});
        event_start.set = false;
        d = cpu->AX;
        if (d != 0 || mem_read8(fs, gd::fd::song_ended) != 0) break;
        back_edge(cpu, image_address(MUSIC_SEG, 0x1060));
    }
    cpu->AX = d == 0 ? 1 : d;
    retf(cpu);
}
