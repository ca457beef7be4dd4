#include "runtime/host/machine.h"

#include "runtime/audio/arranged.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/ctvoice.h"
#include "runtime/calls/calls.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/capture.h"
#include "runtime/host/display.h"
#include "runtime/host/exit.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/host/quit.h"
#include "runtime/memory/memory.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"
#include "runtime/video/blit.h"
#include "runtime/video/vga.h"

void machine_start(const MachineParts& parts) {
    // The PC: memory, the far calls, the VGA, the ports, the BIOS.
    guest_mem_clear();
    guest_write_count = 0;
    vga_write_count = 0;
    calls_reset();
    vga_reset(&vga_state);
    vga_state.retrace_probe = nullptr;
    ports_reset();
    bios_reset();
    // DOS and the C library: no game folder, no arena until a program is
    // loaded, no open files.
    dos_set_game_dir(nullptr);
    dos_heap_init(0, 0);
    clib_files_reset();
    // The host.
    host_options = HostOptions{};
    host_poll_reset();
    audio_reset();
    ctvoice_reset();
    arranged_reset();
    quit_reset();
    display_watch_reset();
    game_quit = nullptr;
    game_quit_ready = nullptr;
    capture_reset();
    set_exit_hook(nullptr);
    dos_exit_hook = nullptr;
    if (parts.reset_game) parts.reset_game();

    if (parts.connect_devices) parts.connect_devices();
    if (parts.natives) {
        register_mode_natives();
        register_blit_natives();
        ctvoice_register();
        clib_register();
    }
    if (parts.register_program) parts.register_program();
    if (parts.install_hooks) parts.install_hooks();
}
