// The two ends of the program's run: the start-up that brings every
// service up (data, timer, keyboard, voice, music, video, palette) and
// plays the opening, and the quit that takes them down again, writes the
// high-score table and exits with status 0 (1 when the table could not be
// saved).
#include <cstdio>

#include "game/guest_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;

void f_04A4_000E(CpuState* cpu) {
    call_with(cpu, f_116B_0004, LOADER_SEG, 0x0004, VIDEO_SEG, 0x0013, {});
    call_with(cpu, f_0E0C_0008, TIMER_SEG, 0x0008, VIDEO_SEG, 0x0018, {});
    call_with(cpu, nullptr, KEYBOARD_SEG, 0x0006, VIDEO_SEG, 0x001D, {});  // keyboard handler in
    call_with(cpu, nullptr, VOICE_SEG, 0x0002, VIDEO_SEG, 0x0022, {});     // voice set-up
    call_with(cpu, nullptr, MUSIC_SEG, 0x141C, VIDEO_SEG, 0x0027, {});     // music set-up
    call_native(cpu, native::set_mode_y, VIDEO_SEG, 0x002C, {});
    const FarPtr pal = read_far(far_seg(), gd::fd::palette_ptr);
    call_with(cpu, f_04A4_0B74, VIDEO_SEG, 0x0B74, VIDEO_SEG, 0x0046, {pal.off, pal.seg, 0, 256});
    call_with(cpu, f_04A4_0CCA, VIDEO_SEG, 0x0CCA, VIDEO_SEG, 0x0052, {1});
    call_with(cpu, nullptr, OPENING_SEG, 0x000E, VIDEO_SEG, 0x0057, {});  // opening sequence
    call_with(cpu, f_04A4_0CCA, VIDEO_SEG, 0x0CCA, VIDEO_SEG, 0x0061, {1});
    retf(cpu);
}

// Never returns: exit(0) ends the run from any depth.
void f_04A4_0C33(CpuState* cpu) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    call_with(cpu, f_04A4_0C1F, VIDEO_SEG, 0x0C1F, VIDEO_SEG, 0x0C3B, {3});
    call_with(cpu, nullptr, MUSIC_SEG, 0x00D5, VIDEO_SEG, 0x0C43, {});     // music and voice down
    call_with(cpu, nullptr, KEYBOARD_SEG, 0x0110, VIDEO_SEG, 0x0C48, {});  // int 9 back
    call_with(cpu, f_0E0C_0053, TIMER_SEG, 0x0053, VIDEO_SEG, 0x0C4D, {});
    call_native(cpu, native::fopen, VIDEO_SEG, 0x0C5E, {gd::dg::str_score_dat, dg, gd::dg::str_wb, dg});
    write_far(fs, gd::fd::file_handle, result_far(cpu));
    const FarPtr f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fwrite, VIDEO_SEG, 0x0C86,
                {gd::fd::hiscore_table, fs, gd::hiscore_rec::size, gd::hiscore_rec::count, f.off, f.seg});
    call_native(cpu, native::fclose, VIDEO_SEG, 0x0C9C, {f.off, f.seg});
    // A table that did not reach the file (it did not open, or its
    // replacement could not be put in place: the old file stays) is told,
    // and the run ends as a failure.
    if (is_null(f) || cpu->AX != 0) {
        char name[DOS_NAME_MAX + 1], why[192];
        guest_string(dg, gd::dg::str_score_dat, name, sizeof name);
        std::snprintf(why, sizeof why, "the high-score table was not saved: %s", dos_file_reason(name));
        dos_file_failed(name, why);
    }
    call_native(cpu, native::exit_, VIDEO_SEG, 0x0CA6, {0});
    retf(cpu);
}
