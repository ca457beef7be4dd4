#include "runtime/host/startup.h"

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/dos/loader.h"
#include "runtime/host/capture.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/input.h"
#include "runtime/host/quit.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint16_t LOAD_SEGMENT = 0x0800;
constexpr uint16_t DOS_MAIN_OFF = 0x0175;
constexpr uint16_t ARG_BLOCK_BYTES = 512;
constexpr uint16_t ARG_STRINGS = 0x40;
constexpr size_t TAIL_MAX = 127;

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

ArgBlock build_argv(const char* argv0, const char* tail) {
    const uint16_t block = dos_alloc(ARG_BLOCK_BYTES);
    char work[TAIL_MAX + 1];
    std::snprintf(work, sizeof work, "%s", tail ? tail : "");
    const char* args[1 + ARGV_MAX_TOKENS] = {argv0 ? argv0 : ""};
    int argc = 1;
    for (char* t = std::strtok(work, " \t"); t && argc <= ARGV_MAX_TOKENS; t = std::strtok(nullptr, " \t"))
        args[argc++] = t;
    uint16_t at = ARG_STRINGS;
    for (int i = 0; i < argc; ++i) {
        mem_write16(block, uint16_t(4 * i), at);
        mem_write16(block, uint16_t(4 * i + 2), block);
        for (const char* c = args[i];; ++c) {
            mem_write8(block, at++, uint8_t(*c));
            if (!*c) break;
        }
    }
    for (int w = 0; w < 4; ++w) mem_write16(block, uint16_t(4 * argc + 2 * w), 0);
    return ArgBlock{argc, block, 0, block, uint16_t(4 * argc + 4)};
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

    ExeInfo info{};
    if (exe_load(request.exe_path, LOAD_SEGMENT, request.tail, &info) != 0) return 1;
    if (options.verbose)
        std::fprintf(stderr, "loaded %s at %04X: %u bytes, %u relocs; heap %04X-9FFF\n",
                     info.builtin ? "built-in image" : request.exe_path, LOAD_SEGMENT, unsigned(info.image_bytes),
                     unsigned(info.relocation_count), info.heap_start);
    dos_set_game_dir(request.game_dir);
    dos_heap_init(info.heap_start, 0xA000);
    clib_files_reset();  // the C library's file block, first in the arena

    const char* trace = request.trace_path;
    if (trace && !trace_open(trace)) capture_failed(trace);

    auto started = std::chrono::steady_clock::now();
    if (sv.video_init && sv.video_init(options) != 0) return 1;
    const uint64_t video_ms = elapsed_ms(started);
    started = std::chrono::steady_clock::now();
    if (sv.audio_init && sv.audio_init(44100, !options.headless) != 0 && !options.headless)
        std::fputs("audio: no output device, continuing silently\n", stderr);
    const uint64_t audio_ms = elapsed_ms(started);
    maybe(sv.bios_setup);
    if (options.verbose && !options.headless)
        std::fprintf(stderr, "host init: video %llu ms, audio %llu ms\n", (unsigned long long)video_ms,
                     (unsigned long long)audio_ms);

    set_exit_hook(exit_to_main);
    dos_exit_hook = exit_to_main;

    dos_cpu = CpuState{};
    dos_cpu.SP = gd::DGROUP_STACK_TOP;
    dos_cpu.DS = dos_cpu.ES = dos_cpu.SS = uint16_t(load_segment + gd::DGROUP_REL);
    dos_cpu.IF = 1;
    for (uint32_t off = gd::DGROUP_INIT_END; off < gd::DGROUP_BSS_END; ++off) mem_write8(dos_cpu.DS, uint16_t(off), 0);
    const ArgBlock args = build_argv(request.argv0, request.tail);
    for (uint16_t word : {args.envp_seg, args.envp_off, args.argv_seg, args.argv_off, uint16_t(args.argc)})
        push16(&dos_cpu, word);

    // An end asked for while the devices started: the DOS program does not
    // start, and the run ends as a plain stop.
    const int32_t code = quit_requested() ? 0 : run_dos_main(&dos_cpu);

    if (options.verbose) {
        const HostStats h = sv.host_stats ? sv.host_stats() : HostStats{};
        const AudioStats a = sv.audio_stats ? sv.audio_stats() : AudioStats{};
        std::fprintf(stderr,
                     "exit %d after %.2f s: %llu timer IRQs, %llu keyboard IRQs, %llu frames, %llu idle waits, "
                     "%llu polls\n",
                     int(code), double(host_time_us()) / 1e6, (unsigned long long)h.timer_irqs,
                     (unsigned long long)h.keyboard_irqs, (unsigned long long)h.frames,
                     (unsigned long long)h.idle_waits, (unsigned long long)h.polls);
        std::fprintf(stderr, "audio stats: %u opl writes, %u voice clips, %u voice frames\n", a.opl_writes,
                     a.voice_clips, a.voice_frames);
    }
    maybe(sv.video_shutdown);
    maybe(sv.audio_close);
    maybe(sv.arranged_shutdown);
    if (!trace_close() && trace) capture_failed(trace);
    report_unplayed_shots();
    // A game file the program gave up on makes whatever end it took a
    // failure; a capture that could not be written makes an otherwise
    // normal end one: the run was made for its captures.
    if (dos_file_failure()) return GAME_FILE_FAILED_STATUS;
    if ((code & 0xFF) == 0 && capture_any_failed()) return CAPTURE_FAILED_STATUS;
    return code & 0xFF;
}
