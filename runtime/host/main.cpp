// The process entry: the start-up with the devices, the launcher and the
// game hooks connected.
#include "runtime/host/startup.h"

int main(int argc, char** argv) {
    HostServices services{};
    // Not connected yet (their rooms provide them): launcher_run,
    // launcher_record, set_infinite_shields, arranged_set_dir,
    // arranged_enable, the four audio_set_*_volume, register_mode_natives,
    // register_blit_natives, ctvoice_register, install_hooks,
    // vga_set_mode13, port_in8, port_out8, host_video_init, audio_init, bios_setup, host_stats,
    // audio_get_stats, host_video_shutdown, audio_close, arranged_shutdown.
    return host_main(argc, argv, services);
}
