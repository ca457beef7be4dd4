#include "runtime/host/startup.h"

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "runtime/calls/calls.h"
#include "runtime/dos/dos.h"
#include "runtime/host/boot.h"
#include "runtime/host/capture.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/input.h"
#include "runtime/host/quit.h"

namespace {

constexpr uint16_t DOS_MAIN_OFF = 0x0175;

// The CPU record lives outside host_main's frame: the exit paths jump back
// over everything that used it.
CpuState dos_cpu;

uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Calls the DOS program's main under the exit jump point; the exit code.
int32_t run_dos_main(CpuState* cpu) {
    if (setjmp(main_env) == 0) {
        far_call(cpu, load_segment, DOS_MAIN_OFF, 0, 0);
        exit_code = int16_t(cpu->AX);
    }
    return exit_code;
}

template <typename F, typename... A>
void maybe(F* f, A... a) {
    if (f) f(a...);
}

// Screenshots whose time the run did not reach: asked for and not written.
void report_unplayed_shots() {
    for (const ScriptEvent* e = script_next(); e; script_advance(), e = script_next()) {
        if (e->kind != SCRIPT_SCREENSHOT) continue;
        char why[64];
        std::snprintf(why, sizeof why, "the run ended before %.3f s", double(e->time_us) / 1e6);
        capture_failed_because(e->path, why);
    }
}

}  // namespace

int devices_start(const char* trace_path, const HostServices& sv) {
    const HostOptions& options = host_options;
    if (trace_path && !trace_open(trace_path)) capture_failed(trace_path);
    auto started = std::chrono::steady_clock::now();
    if (sv.video_init && sv.video_init(options) != 0) return -1;
    const uint64_t video_ms = elapsed_ms(started);
    started = std::chrono::steady_clock::now();
    if (sv.audio_init && sv.audio_init(44100, !options.headless) != 0 && !options.headless)
        std::fputs("audio: no output device, continuing silently\n", stderr);
    const uint64_t audio_ms = elapsed_ms(started);
    maybe(sv.bios_setup);
    if (options.verbose && !options.headless)
        std::fprintf(stderr, "host init: video %llu ms, audio %llu ms\n", (unsigned long long)video_ms,
                     (unsigned long long)audio_ms);
    return 0;
}

int host_main(const RunRequest& request, const HostServices& sv) {
    HostOptions& options = host_options;
    options = request.options;

    maybe(sv.arranged_set_folders, request.music_folders, request.music_folder_count);
    maybe(sv.arranged_enable, int(request.arranged_music));
    maybe(sv.set_master_volume, request.volume_master);
    maybe(sv.set_music_volume, request.volume_music);
    maybe(sv.set_sfx_volume, request.volume_sfx);
    maybe(sv.set_voice_volume, request.volume_voice);

    DosBootRequest boot;
    boot.exe_path = request.exe_path;
    boot.tail = request.tail;
    boot.argv0 = request.argv0;
    boot.game_dir = request.game_dir;
    ExeInfo info{};
    if (dos_boot(boot, &info, &dos_cpu) != 0) return 1;
    if (options.verbose)
        std::fprintf(stderr, "loaded %s at %04X: %u bytes, %u relocs; heap %04X-9FFF\n",
                     info.builtin ? "built-in image" : request.exe_path, boot.load_segment, unsigned(info.image_bytes),
                     unsigned(info.relocation_count), info.heap_start);

    const char* trace = request.trace_path;
    if (devices_start(trace, sv) != 0) return 1;

    // An end asked for while the devices started: the DOS program does not
    // start, and the run ends as a plain stop.
    const int32_t code = quit_requested() ? 0 : run_dos_main(&dos_cpu);

    // The counts as the run left them; they are reported with the status,
    // which the shutdown's captures still decide.
    const HostStats h = options.verbose && sv.host_stats ? sv.host_stats() : HostStats{};
    const AudioStats a = options.verbose && sv.audio_stats ? sv.audio_stats() : AudioStats{};
    const double seconds = double(host_time_us()) / 1e6;
    maybe(sv.video_shutdown);
    maybe(sv.audio_close);
    maybe(sv.arranged_shutdown);
    if (!trace_close() && trace) capture_failed(trace);
    report_unplayed_shots();
    // A game file the program gave up on makes whatever end it took a
    // failure; a capture that could not be written makes an otherwise
    // normal end one: the run was made for its captures.
    int status = code & 0xFF;
    if (dos_file_failure())
        status = GAME_FILE_FAILED_STATUS;
    else if (status == 0 && capture_any_failed())
        status = CAPTURE_FAILED_STATUS;
    if (options.verbose) {
        std::fprintf(stderr,
                     "exit %d after %.2f s: %llu timer IRQs, %llu keyboard IRQs, %llu frames, %llu idle waits, "
                     "%llu polls\n",
                     status, seconds, (unsigned long long)h.timer_irqs, (unsigned long long)h.keyboard_irqs,
                     (unsigned long long)h.frames, (unsigned long long)h.idle_waits, (unsigned long long)h.polls);
        std::fprintf(stderr, "audio stats: %u opl writes, %u voice clips, %u voice frames\n", a.opl_writes,
                     a.voice_clips, a.voice_frames);
    }
    return status;
}
