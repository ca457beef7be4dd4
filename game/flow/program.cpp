// The DOS program's main: the command tail chooses the music device, the
// voice output and the frame period; then the game start-up runs once and
// the screens follow one another for ever, as screen_state names them.
#include <cstdio>

#include "game/guest_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint8_t CTYPE_LOWER = 0x02;
constexpr uint16_t FM_PORT = 0x388;

// First character of argv[i], upper-cased by the character-class table.
uint8_t arg_letter(FarPtr argv, int i) {
    const FarPtr s = read_far(argv.seg, uint16_t(argv.off + 4 * i));
    uint8_t c = mem_read8(s.seg, s.off);
    if (mem_read8(dgroup_seg(), uint16_t(gd::dg::ctype_table + c)) & CTYPE_LOWER) c = uint8_t(c - 0x20);
    return c;
}

void set_device(uint8_t device) { mem_write8(far_seg(), gd::fd::music_device, device); }

uint16_t mpu_reset(CpuState* cpu, uint16_t ret_ip) { return call_routine(cpu, MPU_SEG, 0x0000, MAIN_SEG, ret_ip); }
uint16_t fm_start(CpuState* cpu, uint16_t ret_ip) {
    return call_routine(cpu, FM_SEG, 0x000E, MAIN_SEG, ret_ip, {FM_PORT});
}

// The screen routine of each screen_state value 0..5.
struct Screen {
    uint16_t rel_seg, off;
};
constexpr Screen SCREENS[6] = {{MAIN_SEG, 0x1604}, {MAIN_SEG, 0x0367}, {MAIN_SEG, 0x0B00},
                               {MAIN_SEG, 0x0E9D}, {MAIN_SEG, 0x119F}, {VIDEO_SEG, 0x0C33}};
}  // namespace

// (argc, argv, envp): never returns.
void f_0000_0175(CpuState* cpu) {
    enter_frame(cpu);
    const int16_t argc = int16_t(frame_arg(cpu, 0));
    const FarPtr argv{frame_arg(cpu, 1), frame_arg(cpu, 2)};

    if (argc == 1) {
        if (mpu_reset(cpu, 0x0190) != 0)
            set_device(gd::device::MIDI_PROGRAMS);
        else
            set_device(fm_start(cpu, 0x01A6) != 0 ? gd::device::ADLIB : gd::device::SPEAKER);
    } else {
        switch (arg_letter(argv, 1)) {
        case 'A':
            set_device(gd::device::ADLIB);
            fm_start(cpu, 0x01E4);
            break;
        case 'I': set_device(gd::device::SPEAKER); break;
        case 'M':
            set_device(gd::device::MIDI_DRUMS);
            mpu_reset(cpu, 0x0200);
            break;
        case 'S':
            set_device(gd::device::MIDI_PROGRAMS);
            mpu_reset(cpu, 0x0210);
            break;
        default: {
            // No device: the run goes on without music.
            const FarPtr s = read_far(argv.seg, uint16_t(argv.off + 4));
            const uint8_t c = mem_read8(s.seg, s.off);
            if (c > 0x20 && c < 0x7F)
                std::fprintf(stderr, "unknown music letter '%c' (use a, i, m or s): playing without music\n", c);
            else
                std::fprintf(stderr, "unknown music letter 0x%02X (use a, i, m or s): playing without music\n", c);
            break;
        }
        }
    }
    if (argc >= 3 && arg_letter(argv, 2) == 'V') mem_write8(dgroup_seg(), gd::dg::voice_disabled, 0);
    if (argc == 4) {
        const FarPtr s = read_far(argv.seg, uint16_t(argv.off + 12));
        mem_write16(dgroup_seg(), gd::dg::frame_ticks, uint16_t(mem_read8(s.seg, s.off) - '0'));
    }

    call_routine(cpu, VIDEO_SEG, 0x000E, MAIN_SEG, 0x0270);

    for (;;) {
        const uint8_t state = mem_read8(dgroup_seg(), gd::dg::screen_state);
        if (state < 6)
            call_routine(cpu, SCREENS[state].rel_seg, SCREENS[state].off, MAIN_SEG, uint16_t(0x0290 + 8 * state));
        back_edge(cpu, image_address(MAIN_SEG, 0x02D0));
    }
}
