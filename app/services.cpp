/*
 * Joins the hooks, sound, picture and launcher to the runtime by storing their functions in tables
 * and global slots. main hands the machine's parts to machine_start first, then the start's
 * services to start_program. The device connections and the reset travel as callbacks inside the
 * machine's parts, so building either table runs none of the functions it names.
 */
#include "app/services.h"

#include "app/hooks.h"
#include "game/routines.h"
#include "image/arranged_tracks.h"
#include "launcher/launcher.h"
#include "runtime/audio/arranged.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/ctvoice.h"
#include "runtime/host/capture.h"
#include "runtime/host/poll.h"
#include "runtime/host/quit.h"
#include "runtime/host/video_out.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"

namespace {

// Fills global slots, so the runtime can reach the game's hooks through pointers.
void connect_host_devices() {
    host_devices.on_poll = shield_refill;
    host_devices.on_key_press = key_sequence;
    host_devices.frame_gate = frame_gate;
    host_devices.frame_wait = frame_wait;
    host_devices.screenshot = ppm_write;
    host_devices.record_frame = host_record_frame;
    host_devices.present = host_present;
    host_devices.ctvoice_poll = ctvoice_poll;
    host_devices.audio_rate = audio_rate;
    host_devices.audio_mix = audio_mix;
    host_devices.audio_advance = audio_advance;
    host_devices.wav_append = wav_append;
    speaker_hook = audio_set_speaker;
    game_quit = game_quit_now;
    // Goes with game_quit: it answers true only after the timer set-up call has been seen, when
    // the high-score table that the quit routine saves has been loaded.
    game_quit_ready = game_past_start_up;
    arranged_set_track_names(arranged_tracks::NAMES);
}

}  // namespace

// Turns infinite shields off as well, so a choice made with set_infinite_shields lasts only if it
// comes after this call.
void game_state_reset() {
    hooks_reset();
    services_reset();
    sound_reset();
}

MachineParts game_machine_parts() {
    MachineParts p{};
    p.natives = true;
    p.reset_game = game_state_reset;
    p.connect_devices = connect_host_devices;
    p.register_program = register_recompiled;
    p.install_hooks = install_hooks;
    return p;
}

// start_program tests the first three entries for null before it calls them, so a caller may clear
// one to leave that piece out.
StartServices default_start_services() {
    StartServices start{};
    start.quit_signals_install = quit_signals_install;
    start.launcher_run = launcher_run;
    start.launcher_record = launcher_record;
    // A reference, so the assignments below land in the table that is returned.
    HostServices& s = start.host;
    s.arranged_set_folders = arranged_set_folders;
    s.arranged_enable = arranged_enable;
    s.set_master_volume = audio_set_master_volume;
    s.set_music_volume = audio_set_music_volume;
    s.set_sfx_volume = audio_set_sfx_volume;
    s.set_voice_volume = audio_set_voice_volume;
    // The video start also starts the clock, reads the scripts and the
    // poll's log switches.
    s.video_init = host_video_init;
    s.audio_init = audio_init;
    s.bios_setup = bios_setup;
    s.host_stats = host_stats;
    s.audio_stats = audio_get_stats;
    s.video_shutdown = host_video_shutdown;
    s.audio_close = audio_close;
    s.arranged_shutdown = arranged_shutdown;
    return start;
}
