// The music driver's face to the game: the init that picks the device
// handlers and hooks in the tick scheduler, song start and stop, the idle
// rate and the shutdown. The sequencer, the device back-ends and the
// scheduler do the work.
#include "game/routines.h"
#include "game/sound/backend_track.h"
#include "game/sound/fm_driver.h"
#include "game/sound/song_files.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t ADLIB_PORT = 0x388;
constexpr uint16_t IDLE_RATE = 0x4000;
constexpr int MIDI_CHANNELS = 16;
constexpr int FM_VOICES = 11;
constexpr uint16_t CTRL_RESET_ALL = 0x79, CTRL_ALL_NOTES_OFF = 0x7B;
constexpr uint16_t MPU_RESET = 0xFF, MPU_UART = 0x3F;

uint8_t device() { return mem_read8(far_seg(), gd::fd::music_device); }
bool installed() { return mem_read8(dgroup_seg(), gd::dg::scheduler_installed) != 0; }

void set_handler(uint16_t slot, uint16_t off) { write_far(far_seg(), slot, {off, seg(MUSIC_SEG)}); }

// Controller `controller` with value 0 on every MIDI channel, byte by byte
// through the MPU-401 sender. `ret_ip` is the sender call's return inside
// the routine, `loop_ip` the loop's back-edge.
void all_channels(CpuState* cpu, uint16_t controller, uint16_t ret_ip, uint16_t loop_ip) {
    for (int c = 0; c < MIDI_CHANNELS; ++c) {
        for (uint16_t b : {uint16_t(0xB0 + c), controller, uint16_t(0)})
            backend_track::midi_send(cpu, MUSIC_SEG, ret_ip, uint8_t(b));
        if (c + 1 < MIDI_CHANNELS) back_edge(cpu, image_address(MUSIC_SEG, loop_ip));
    }
}
}  // namespace

// Hooks the scheduler into int 8 once.
void f_030C_0002(CpuState* cpu) {
    if (!installed()) {
        call(cpu, f_1337_0064, SCHED_SEG, 0x0064, MUSIC_SEG, 0x001D);
        mem_write8(dgroup_seg(), gd::dg::scheduler_installed, 1);
    }
    retf(cpu);
}

// Starts song song_number from its beginning: AX = 1, or 0 while the
// scheduler is not installed. Without a music device a song may be
// missing (no song file was found): then nothing starts either.
void f_030C_002C(CpuState* cpu) {
    const uint8_t n = mem_read8(dgroup_seg(), gd::dg::song_number);
    const FarPtr song = read_far(far_seg(), uint16_t(gd::fd::song_data + 4 * n));
    if (!installed() || (device() == 0 && is_null(song))) {
        cpu->AX = 0;
        retf(cpu);
        return;
    }
    call(cpu, f_030C_0475, MUSIC_SEG, 0x0475, MUSIC_SEG, 0x004E);
    // A damaged song stays silent, as if the game had none.
    if (!song_header_playable(song.seg, song.off)) {
        cpu->AX = 1;
        retf(cpu);
        return;
    }
    call_with(cpu, nullptr, MUSIC_SEG, 0x030C, MUSIC_SEG, 0x0075, {song.off, song.seg});
    mem_write8(far_seg(), gd::fd::song_loop, mem_read8(dgroup_seg(), uint16_t(gd::dg::song_loop_flags + n)));
    all_channels(cpu, CTRL_RESET_ALL, 0x00A8, 0x00C4);
    call(cpu, nullptr, MUSIC_SEG, 0x040C, MUSIC_SEG, 0x00CC);
    cpu->AX = 1;
    retf(cpu);
}

// Stops the song and the scheduler before the driver goes away.
void f_030C_00D5(CpuState* cpu) {
    call(cpu, f_030C_0475, MUSIC_SEG, 0x0475, MUSIC_SEG, 0x00DA);
    if (installed()) call(cpu, f_1337_00AC, SCHED_SEG, 0x00AC, MUSIC_SEG, 0x00E9);
    mem_write8(dgroup_seg(), gd::dg::scheduler_installed, 0);
    call(cpu, nullptr, MPU_SEG, 0x0000, MUSIC_SEG, 0x00F8);
    call(cpu, nullptr, VOICE_SEG, 0x0056, MUSIC_SEG, 0x00FD);
    retf(cpu);
}

// Stops the song: nothing more is dispatched, the idle rate, the device
// silenced.
void f_030C_0475(CpuState* cpu) {
    mem_write8(far_seg(), gd::fd::music_playing, 0);
    call(cpu, f_030C_0537, MUSIC_SEG, 0x0537, MUSIC_SEG, 0x047F);
    const uint8_t dev = device();
    if (dev == gd::device::ADLIB) {
        for (uint16_t v = 0; v < FM_VOICES; ++v) {
            mem_write16(far_seg(), uint16_t(gd::fd::voice_velocity + 2 * v), 0);
            call_with(cpu, nullptr, FM_SEG, fm::set_volume, MUSIC_SEG, 0x04A6, {v, 0});
            call_with(cpu, nullptr, FM_SEG, fm::note_off, MUSIC_SEG, 0x04B1, {v});
            if (v + 1 < FM_VOICES) back_edge(cpu, image_address(MUSIC_SEG, 0x04BA));
        }
    } else if (dev == gd::device::SPEAKER) {
        call_with(cpu, f_0E0C_0090, TIMER_SEG, 0x0090, MUSIC_SEG, 0x04CA, {0});
    } else {
        all_channels(cpu, CTRL_ALL_NOTES_OFF, 0x0500, 0x0530);
    }
    retf(cpu);
}

// The idle rate: the game timer on every interrupt.
void f_030C_0537(CpuState* cpu) {
    call_with(cpu, f_1337_0040, SCHED_SEG, 0x0040, MUSIC_SEG, 0x054D, {IDLE_RATE});
    retf(cpu);
}

// Music init: the handlers and start-up of the chosen device, then the
// scheduler.
void f_030C_141C(CpuState* cpu) {
    const uint8_t dev = device();
    if (dev == gd::device::ADLIB || dev == gd::device::SPEAKER) {
        if (dev == gd::device::ADLIB) {
            set_handler(gd::fd::channel_handler, 0x0A02);
            call_with(cpu, nullptr, FM_SEG, 0x000E, MUSIC_SEG, 0x1443, {ADLIB_PORT});
        } else {
            set_handler(gd::fd::channel_handler, 0x0BD9);
        }
        set_handler(gd::fd::meta_handler, 0x0D5D);
        set_handler(gd::fd::sysex_handler, 0x0F69);
    } else {
        call_with(cpu, nullptr, MPU_SEG, 0x0037, MUSIC_SEG, 0x14A0, {MPU_RESET});
        call_with(cpu, nullptr, MPU_SEG, 0x0037, MUSIC_SEG, 0x14A8, {MPU_UART});
        set_handler(gd::fd::channel_handler, 0x10F3);
        set_handler(gd::fd::meta_handler, 0x11B8);
        set_handler(gd::fd::sysex_handler, 0x1388);
    }
    call(cpu, f_030C_0002, MUSIC_SEG, 0x0002, MUSIC_SEG, 0x1500);
    retf(cpu);
}
